// Runs the browser tests: real server and simulator processes, headless
// Chromium. Must run in a private network namespace (script/test does that):
//   unshare --net sh -c 'ip link set lo up && node webapp/e2e/run.mjs [file filters]'
import { spawnSync } from 'node:child_process'
import { networkInterfaces } from 'node:os'
import { fileURLToPath } from 'node:url'

const shared = Object.values(networkInterfaces())
  .flat()
  .filter((a) => a && !a.internal && a.family === 'IPv4' && !a.address.startsWith('10.77.'))
if (shared.length) {
  console.error('browser tests: not in a private network namespace (found ' +
    shared.map((a) => a.address).join(', ') + '); run them through script/test')
  process.exit(1)
}

const webapp = fileURLToPath(new URL('..', import.meta.url))
const result = spawnSync('npx', ['vitest', 'run', '--config', 'e2e/vitest.config.ts', ...process.argv.slice(2)], {
  cwd: webapp,
  stdio: 'inherit',
})
process.exit(result.status ?? 1)
