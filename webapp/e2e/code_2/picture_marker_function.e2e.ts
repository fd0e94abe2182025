import { PICTURE_MARKER_FUNCTION, runPageCases } from './controls'

runPageCases('code 2 Picture, Marker and Function pages write and read back', PICTURE_MARKER_FUNCTION)
