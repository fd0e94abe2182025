/** The application's build-time development switch: on only in the
 * development build, where the service extras are compiled in. */
export const devBuild: boolean = __CORVANE_DEV__
