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
} as Record<string, string>
