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
} as Record<string, string>
