/// <reference types="vite/client" />

/** True only in the development build of the application. */
declare const __CORVANE_DEV__: boolean

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, any>
  export default component
}
