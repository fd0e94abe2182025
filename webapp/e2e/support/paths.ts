import { fileURLToPath } from 'node:url'
import { join } from 'node:path'

export const repoRoot = fileURLToPath(new URL('../../..', import.meta.url))
export const buildDir = process.env.CORVANE_BUILD_DIR ?? join(repoRoot, 'build')
export const shotsDir = process.env.CORVANE_E2E_SHOTS ?? '/tmp/corvane-e2e'
