/// <reference types="vitest/config" />
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'

// Browser tests: real build/corvane and build/corvane-devsim processes driven
// through headless Chromium. One file at a time: each starts its own server,
// simulators and browser, and two cores do not run two Chromiums well.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 60_000,
    // A failing step prints the page's screenshot path; see support/browser.ts.
    reporters: ['default'],
  },
})
