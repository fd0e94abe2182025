import { runPageCases, SOURCE_AUDIO_UMD } from './controls'

runPageCases('code 2 Source, Audio and UMD pages write and read back', SOURCE_AUDIO_UMD)
