import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import type { Plugin } from 'vite'

// The notices of the web app's third-party code: every package that has a
// module in an output chunk, with the licence file it ships. The list comes
// from the bundler's own record of what each chunk holds, so a dependency that
// is declared but tree-shaken away is not named and one pulled in indirectly is.

export interface BundledPackage {
  name: string
  version: string
  license: string
  dir: string
}

// Chunks the legacy plugin builds in a separate pass and hands over finished,
// without a module list: their content is fixed by that plugin.
const prebuiltChunks: Record<string, string[]> = {
  polyfills: ['core-js', 'systemjs'],
  'polyfills-legacy': ['core-js', 'systemjs'],
}
// Babel's transforms of the legacy chunks inline its helper functions.
const legacyChunkHelpers = ['@babel/helpers']

const licenceFile = /^(licen[cs]e|copying)(\.(md|txt|markdown))?$/i

/** The package a module belongs to, from its path below the last node_modules. */
export function packageOf(moduleId: string): string | undefined {
  if (moduleId.startsWith('\0')) return undefined
  const path = moduleId.split('?')[0].replaceAll('\\', '/')
  const at = path.lastIndexOf('/node_modules/')
  if (at < 0) return undefined
  const parts = path.slice(at + '/node_modules/'.length).split('/')
  if (parts[0].startsWith('@')) return parts.length > 1 ? `${parts[0]}/${parts[1]}` : undefined
  return parts[0] || undefined
}

/**
 * The folder of a package: as the module's path names it, or else the first
 * node_modules/name from root upwards, as Node would find it.
 */
function packageDir(name: string, moduleId: string | undefined, root: string): string {
  if (moduleId) {
    const path = moduleId.split('?')[0].replaceAll('\\', '/')
    const at = path.lastIndexOf('/node_modules/')
    return path.slice(0, at + '/node_modules/'.length) + name
  }
  for (let dir = resolve(root); ; dir = dirname(dir)) {
    const candidate = join(dir, 'node_modules', name)
    if (existsSync(join(candidate, 'package.json')) || dirname(dir) === dir) return candidate
  }
}

function describe(name: string, dir: string): BundledPackage {
  const manifest = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8')) as {
    version?: string
    license?: string | { type?: string }
  }
  const license = typeof manifest.license === 'string' ? manifest.license : (manifest.license?.type ?? 'unknown')
  return { name, version: manifest.version ?? 'unknown', license, dir }
}

/** The licence text a package ships, or a line that says it ships none. */
export function licenceText(pkg: BundledPackage): string {
  const files = readdirSync(pkg.dir)
    .filter((f) => licenceFile.test(f))
    .sort()
  if (files.length === 0) {
    return `This package ships no licence file; its package.json declares the licence "${pkg.license}".`
  }
  return files.map((f) => readFileSync(join(pkg.dir, f), 'utf8').trim()).join('\n\n')
}

const rule = '-'.repeat(80)

/** The notices text for the packages, sorted by name. */
export function noticesText(packages: BundledPackage[]): string {
  const sorted = [...packages].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
  const parts = [
    'Web application\n\nThe browser application carried inside Corvane contains code of these packages.\n',
  ]
  for (const pkg of sorted) {
    parts.push(`${rule}\nPackage: ${pkg.name} ${pkg.version}\nLicence: ${pkg.license}\n${rule}\n\n${licenceText(pkg)}\n`)
  }
  return parts.join('\n')
}

/** Every package name in the notices text, as its "Package:" lines give it. */
export function packagesNamed(text: string): string[] {
  return [...text.matchAll(/^Package: (\S+) /gm)].map((m) => m[1])
}

interface ChunkLike {
  type: 'chunk' | 'asset'
  name?: string
  fileName: string
  moduleIds?: string[]
  facadeModuleId?: string | null
}

/**
 * Adds the packages of one output bundle to found (name to a module of it).
 * Fails on a chunk without a module list that it does not know: its content
 * could not be accounted for.
 */
export function collectPackages(bundle: Record<string, ChunkLike>, found: Map<string, string | undefined>) {
  for (const chunk of Object.values(bundle)) {
    if (chunk.type !== 'chunk') continue
    const ids = chunk.moduleIds ?? []
    if (ids.length === 0) {
      const known = chunk.name === undefined ? undefined : prebuiltChunks[chunk.name]
      if (known) {
        for (const name of known) if (!found.has(name)) found.set(name, undefined)
      } else if (chunk.facadeModuleId) {
        // A dynamic import of a module that another chunk holds: this one
        // only passes that module's exports on.
        const name = packageOf(chunk.facadeModuleId)
        if (name && !found.has(name)) found.set(name, chunk.facadeModuleId)
      } else {
        throw new Error(`notices: chunk ${chunk.fileName} has no module list`)
      }
      continue
    }
    for (const id of ids) {
      const name = packageOf(id)
      if (name && !found.has(name)) found.set(name, id)
    }
    if (chunk.fileName.includes('-legacy')) {
      for (const name of legacyChunkHelpers) if (!found.has(name)) found.set(name, undefined)
    }
  }
}

/**
 * Writes the notices of every package in the build's output to out() once
 * the build is done (all outputs, the legacy ones included).
 */
export function notices(out: () => string): Plugin {
  // One build writes several outputs (legacy and modern), each with a build
  // pass of its own: the packages of all of them are kept.
  const found = new Map<string, string | undefined>()
  let root = process.cwd()
  return {
    name: 'corvane-notices',
    apply: 'build',
    enforce: 'post',
    configResolved(config) {
      root = config.root
    },
    generateBundle(_options, bundle) {
      collectPackages(bundle as Record<string, ChunkLike>, found)
    },
    closeBundle() {
      const packages = [...found].map(([name, id]) => {
        const dir = packageDir(name, id, root)
        if (!existsSync(join(dir, 'package.json'))) throw new Error(`notices: no package.json for ${name} in ${dir}`)
        return describe(name, dir)
      })
      writeFileSync(out(), noticesText(packages))
    },
  }
}
