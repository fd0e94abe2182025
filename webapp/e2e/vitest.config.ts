/// <reference types="vitest/config" />
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'

// Browser tests: real build/corvane and build/corvane-devsim processes driven
// through headless Chromium. e2e/run.mjs runs each file in a vitest of its own
// inside a network namespace of its own, several side by side; within one
// vitest the files of a filter still run one at a time, since they share the
// namespace's UDP ports.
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
