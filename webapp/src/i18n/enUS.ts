// English needs no translation: a key is its own English text. Only the keys
// that are not plain English sentences are listed here.
export default {
  'common.nopermission': 'No permission',
  'common.noauth': 'No auth',
  'common.timeout': 'Time Out',
  CH: '{a}CH{b}',
  CH_CH: 'CH{a}&CH{b}',
  UMD: 'UMD',
  System: 'System',
  Display: 'Display',
  Source: 'Source',
  // Connection, paste and copy
  'Connection failed': 'Connection failed',
  'Connection lost': 'Connection lost',
  'Another copy or paste is running': 'Another copy or paste is running',
  'Wait until the copy or paste ends': 'Wait until the copy or paste ends',
  'Paste stopped: no settings read from {screen}': 'Paste stopped: no settings read from {screen}',
  'Copy stopped: no settings read from {screen}': 'Copy stopped: no settings read from {screen}',
  // First use: searches that find nothing, the serial port field, stopping
  'No answer from {ip}. Check that the monitor is on and that the address is right, then search again.': 'No answer from {ip}. Check that the monitor is on and that the address is right, then search again.',
  "No device answered the search. Type the monitor's IP address into the search field and press Enter, or check that it is on this network.": "No device answered the search. Type the monitor's IP address into the search field and press Enter, or check that it is on this network.",
  'No device answered on {port}. Check the cable, the port name and the baud rate, then search again.': 'No device answered on {port}. Check the cable, the port name and the baud rate, then search again.',
  '"{text}" is not an IP address. Type four numbers from 0 to 255 separated by dots, such as 192.168.1.20.': '"{text}" is not an IP address. Type four numbers from 0 to 255 separated by dots, such as 192.168.1.20.',
  'Choose or type a port name': 'Choose or type a port name',
  'Click twice within one second': 'Click twice within one second',
  'Within one second of the first click': 'Within one second of the first click',
  'Corvane has stopped': 'Corvane has stopped',
  'You can close this tab.': 'You can close this tab.',
} as Record<string, string>
