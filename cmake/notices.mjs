// Joins THIRD-PARTY-NOTICES: the libraries and runtimes linked into the
// program, with the copyright files their Debian packages installed on this
// machine, then the web app's notices that its build wrote.
//
//   node cmake/notices.mjs OUT WEB_NOTICES TITLE "Library|pkg[,pkg...]" ...
//
// Every package must be installed: a notice that silently goes missing would
// ship a program without it. A copyright file that refers to a licence text in
// /usr/share/common-licenses gets that text appended once, as the people who
// receive the program do not have that folder.
import { execFileSync } from 'node:child_process'
import { existsSync, readFileSync, realpathSync, writeFileSync } from 'node:fs'
import { basename } from 'node:path'

const [out, webNotices, title, ...libraries] = process.argv.slice(2)
if (!out || !webNotices || !title) {
  console.error('usage: notices.mjs OUT WEB_NOTICES TITLE "Library|pkg,pkg" ...')
  process.exit(2)
}

const rule = '='.repeat(80)
const thin = '-'.repeat(80)
// Large machine-readable copyright files (Boost's lists each of its thousands
// of files) are cut to their header, the paragraph for all files, and the
// full text of every licence they name.
const trimAbove = 100 * 1024

function fail(message) {
  console.error(`notices: ${message}`)
  process.exit(1)
}

function packageVersion(pkg) {
  try {
    return execFileSync('dpkg-query', ['-W', '-f=${Version}', pkg], { encoding: 'utf8' }).trim()
  } catch {
    fail(`the Debian package ${pkg} is not installed`)
  }
}

function trimmed(text) {
  if (text.length <= trimAbove || !text.startsWith('Format:')) return text
  const paragraphs = text.split(/\n[ \t]*\n/)
  const kept = paragraphs.filter((p, i) => {
    if (i === 0) return true
    if (/^Files:\s*\*\s*$/m.test(p)) return true
    return /^License:/m.test(p) && !/^Files:/m.test(p)
  })
  kept[0] = kept[0].replace(/^Files-Excluded:.*(\n[ \t].*)*\n?/m, '')
  return kept.join('\n\n')
}

const referenced = new Map()
function noteReferences(text) {
  for (const [, name] of text.matchAll(/\/usr\/share\/common-licenses\/([A-Za-z0-9+-]+(?:\.[0-9]+)?)/g)) {
    const path = `/usr/share/common-licenses/${name}`
    if (!existsSync(path)) continue
    const real = realpathSync(path)
    if (!referenced.has(real)) referenced.set(real, basename(real))
  }
}

const sections = []
for (const entry of libraries) {
  const [library, list] = entry.split('|')
  const packages = (list ?? '').split(',').filter(Boolean)
  if (!library || packages.length === 0) fail(`bad library entry "${entry}"`)
  const versions = packages.map((p) => `${p} ${packageVersion(p)}`)
  const texts = new Map()
  for (const pkg of packages) {
    const path = `/usr/share/doc/${pkg}/copyright`
    if (!existsSync(path)) fail(`${path} is missing`)
    const text = readFileSync(path, 'utf8')
    // Several packages of one source share one copyright file.
    if (![...texts.values()].includes(text)) texts.set(pkg, text)
  }
  const body = [...texts.values()].map((t) => {
    noteReferences(t)
    return trimmed(t).trim()
  })
  sections.push(`${thin}\nLibrary: ${library}\nDebian packages: ${versions.join(', ')}\n${thin}\n\n${body.join('\n\n')}\n`)
}

const web = readFileSync(webNotices, 'utf8').trim()
const commonTexts = [...referenced].map(
  ([path, name]) => `${thin}\nLicence text: ${name}\n${thin}\n\n${readFileSync(path, 'utf8').trim()}\n`,
)

const text = [
  `THIRD-PARTY NOTICES\n\n${title} contains the third-party software listed below. Each part is\nused under the licence reproduced with it.\n`,
  `${rule}\nLibraries and runtimes of the program\n${rule}\n`,
  ...sections,
  `${rule}\n${web}\n`,
  ...(commonTexts.length ? [`${rule}\nLicence texts referred to above\n${rule}\n`, ...commonTexts] : []),
].join('\n')

// Written only when it changed, so that an unchanged text relinks nothing.
if (!existsSync(out) || readFileSync(out, 'utf8') !== text) writeFileSync(out, text)
