/// <reference types="vite/client" />

/** True only in the development build of the application. */
declare const __CORVANE_DEV__: boolean

/** The monitors in flight over the LAN that a bench build asks for; 0 in every other build. */
declare const __CORVANE_FLEET_LIMIT__: number

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, any>
  export default component
}
