// The server's memory with many stalled clients: each connects, sends part of
// a request header and stalls. Prints the server's resident memory before and
// with them connected, how many descriptors it holds, and whether a new
// client is still answered (and how fast).
//   unshare --net sh -c 'ip link set lo up && node bench/slow_clients.mjs [SERVER] [CLIENTS]'
// SERVER is a corvane binary (build/corvane by default), CLIENTS 1000;
// CORVANE_NOFILE=1024:1024 gives the server that descriptor limit.
import { spawn } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { connect, createServer } from 'node:net'
import { networkInterfaces, tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

const shared = Object.values(networkInterfaces())
  .flat()
  .filter((a) => a && !a.internal && a.family === 'IPv4')
if (shared.length) {
  console.error('slow clients: run inside a private network namespace (unshare --net)')
  process.exit(1)
}

const repo = fileURLToPath(new URL('..', import.meta.url))
const binary = process.argv[2] ?? join(repo, 'build', 'corvane')
const clients = Number(process.argv[3] ?? 1000)
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

const port = await new Promise((resolve) => {
  const s = createServer().listen(0, '127.0.0.1', () => {
    const p = s.address().port
    s.close(() => resolve(p))
  })
})
const home = mkdtempSync(join(tmpdir(), 'corvane-slow-'))
// CORVANE_NOFILE=soft:hard starts the server with that descriptor limit.
const nofile = process.env.CORVANE_NOFILE
const [program, args] = nofile
  ? ['/usr/bin/prlimit', [`--nofile=${nofile}`, '--', binary, '-port', String(port)]]
  : [binary, ['-port', String(port)]]
const child = spawn(program, args, {
  env: { ...process.env, HOME: home, BROWSER: 'true', DISPLAY: '', PATH: '/nonexistent' },
  stdio: ['ignore', 'ignore', 'ignore'],
})

const rssKb = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1])
const descriptors = () => readdirSync(`/proc/${child.pid}/fd`).length

/** One GET /version on a fresh connection: its status, or the error. */
function version(timeoutMs) {
  return new Promise((resolve) => {
    const started = Date.now()
    const s = connect(port, '127.0.0.1')
    let text = ''
    const done = (what) => {
      s.destroy()
      resolve({ what, ms: Date.now() - started })
    }
    s.setTimeout(timeoutMs, () => done('no answer'))
    s.on('error', (e) => done(e.code))
    s.on('data', (d) => {
      text += d
      if (text.includes('\r\n')) done(text.split('\r\n')[0])
    })
    s.on('connect', () => s.write(`GET /version HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`))
  })
}

try {
  for (let i = 0; i < 200 && (await version(500)).what !== 'HTTP/1.1 200 OK'; i++) await sleep(25)
  const before = rssKb()
  const sockets = []
  let refused = 0
  for (let i = 0; i < clients; i++) {
    const s = connect(port, '127.0.0.1')
    s.on('error', () => refused++)
    s.on('connect', () => s.write('GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Stall: '))
    sockets.push(s)
    if (i % 100 === 99) await sleep(50)
  }
  await sleep(3000)
  const during = rssKb()
  const fds = descriptors()
  const fresh = await version(10_000)
  let closedByServer = sockets.filter((s) => s.destroyed || s.readableEnded).length
  console.log(`server: ${binary}${nofile ? ` (descriptor limit ${nofile})` : ''}`)
  console.log(`clients: ${clients} stalled in their header (${closedByServer} closed by the server, ${refused} errors)`)
  console.log(`resident memory: ${before} kB before, ${during} kB with them connected (+${during - before} kB)`)
  console.log(`server descriptors: ${fds}`)
  console.log(`a new client: ${fresh.what} after ${fresh.ms} ms`)
  for (const s of sockets) s.destroy()
} finally {
  child.kill('SIGKILL')
  await sleep(100)
  rmSync(home, { recursive: true, force: true })
}
