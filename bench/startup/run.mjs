// The start-up benchmark: Velmora against the bare window, started one after
// the other on a display of its own, timed by what the screen shows. See
// bench/README.md. The measures themselves are in measures.mjs.
//
//   node bench/startup/run.mjs [--pairs 10] [--pupil-runs 5] [--pupils 25]
//                              [--only first,later,pupils,profile] [--shots DIR]
//                              [--profile] [--rounds 12] [--switches 2] [--page-css CSS] [--hogs N]
//                              [--build DIR] [--velmora PROGRAM] [--env NAME=VALUE ...]
import { spawn } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { parseArgs } from 'node:util'
import { startSite } from '../../tests/e2e/lib/site.js'
import { startDisplay } from '../display.mjs'
import { makeClassroomFixture } from './fixture.mjs'
import { settleMs, startupMeasures } from './measures.mjs'
import { mergeProfiles, profilePupilPages, profileReport } from './profile.mjs'

const repo = resolve(import.meta.dirname, '../..')
const { values: options } = parseArgs({
  options: {
    pairs: { type: 'string', default: '10' },
    'pupil-runs': { type: 'string', default: '5' },
    pupils: { type: 'string', default: '25' },
    only: { type: 'string', default: 'first,later,pupils' },
    shots: { type: 'string' },
    build: { type: 'string', default: join(repo, 'build') },
    velmora: { type: 'string' }, // another build of Velmora against the same anchor
    env: { type: 'string', multiple: true, default: [] }, // for Velmora (its render path for both)
    // The profile of the pupil pages alone (the same as --only profile): its
    // rounds, each one page from the classroom and that many switches after it.
    profile: { type: 'boolean', default: false },
    rounds: { type: 'string', default: '12' },
    switches: { type: 'string', default: '2' },
    // A what-if for the profile: CSS added to the page (say, '.q-ripple { display: none }').
    'page-css': { type: 'string', default: '' },
    // A busy machine for the profile: this many busy loops beside the program,
    // started once the fixture is made, ended (by their ids) after the profile.
    hogs: { type: 'string', default: '0' },
    // Another build of Velmora profiled beside this one: the two take turns,
    // --blocks times, each turn a fresh start of its program for --rounds rounds.
    baseline: { type: 'string' },
    blocks: { type: 'string', default: '1' },
    // The first display number tried for the bench's own Xvfb.
    display: { type: 'string', default: '150' },
  },
})
const pairs = Number(options.pairs)
const pupilRuns = Number(options['pupil-runs'])
const pupilVisits = Number(options.pupils)
const parts = new Set(options.profile ? ['profile'] : options.only.split(','))
const env = Object.fromEntries(options.env.map((e) => [e.slice(0, e.indexOf('=')), e.slice(e.indexOf('=') + 1)]))
const measures = startupMeasures({ build: options.build, velmora: options.velmora && resolve(options.velmora) })

// ---------------------------------------------------------------- figures
const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
  return { min: sorted[0], median, max: sorted.at(-1), n: sorted.length }
}
const row = (label, values, unit, digits = 0) => {
  const s = stats(values)
  const f = (v) => v.toFixed(digits).padStart(8)
  return `${label.padEnd(40)}${f(s.min)}${f(s.median)}${f(s.max)}  ${unit} (n=${s.n})`
}
const header = () => `${''.padEnd(40)}${'min'.padStart(8)}${'median'.padStart(8)}${'max'.padStart(8)}`

// ---------------------------------------------------------------- main
const xvfb = await startDisplay(Number(options.display))
const site = await startSite({ '/changelog': '' })
const shots = options.shots ? resolve(options.shots) : null
if (shots) mkdirSync(shots, { recursive: true })
let fixture
let hogs = []
// Interrupted: the screen timers end their programs when their input closes.
for (const signal of ['SIGINT', 'SIGTERM'])
  process.on(signal, () => {
    for (const hog of hogs) hog.kill()
    fixture?.folders.remove()
    xvfb.kill()
    process.exit(130)
  })
try {
  const report = []
  if (parts.has('later') || parts.has('pupils') || parts.has('profile')) {
    process.stderr.write('making the classroom of 30 pupils…\n')
    fixture = await makeClassroomFixture()
  }
  const barePss = []
  for (const kind of ['first', 'later']) {
    if (!parts.has(kind)) continue
    const f = await measures.startupPairs(kind, site, fixture, { pairs, env, shots })
    barePss.push(...f.barePss)
    report.push(
      '',
      `${kind === 'first' ? 'First start (the wizard)' : 'Later start (classroom of 30 pupils)'}, ${pairs} pairs`,
      header(),
      row('velmora: tool bar painted', f.toolbar, 'ms'),
      row('velmora: first screen painted', f.painted, 'ms'),
      row('bare window: page painted', f.bare, 'ms'),
      row('ratio velmora / bare (pairwise)', f.ratio, '×', 2),
      `ratio of the medians: ${(stats(f.painted).median / stats(f.bare).median).toFixed(2)}`,
      row('velmora: PSS after start-up', f.pss, 'MiB', 1),
      row('bare window: PSS after start-up', f.barePss, 'MiB', 1),
      `PSS ratio of the medians: ${(stats(f.pss).median / stats(f.barePss).median).toFixed(2)}`,
    )
  }
  if (parts.has('pupils')) {
    const p = await measures.pupilPages(site, fixture, { runs: pupilRuns, visits: pupilVisits, env, shots })
    report.push(
      '',
      `Pupil pages (later start, ${pupilVisits} pupils of 30 from the side menu), ${pupilRuns} runs`,
      header(),
      row('click to the shown page (from classroom)', p.open, 'ms'),
      row('click to the shown page (pupil switch)', p.switch, 'ms'),
      row('  the same from the press (from classroom)', p.openPress, 'ms'),
      row('  the same from the press (pupil switch)', p.switchPress, 'ms'),
      row('PSS at the classroom', p.pssStart, 'MiB', 1),
      row(`PSS after ${pupilVisits} pupil pages`, p.pssAfter, 'MiB', 1),
      row('PSS growth', p.growth, 'MiB', 1),
      row(`PSS at the classroom, settled (${settleMs / 1000} s)`, p.settledStart, 'MiB', 1),
      row(`PSS after ${pupilVisits} pupil pages, settled`, p.settledAfter, 'MiB', 1),
      row('PSS growth, settled', p.settledGrowth, 'MiB', 1),
      row(`PSS after ${pupilVisits} more (2nd lap), settled`, p.settledLap2, 'MiB', 1),
      row('PSS growth over the 2nd lap, settled', p.lap2Growth, 'MiB', 1),
      ...(barePss.length
        ? [`PSS after ${pupilVisits} pupils / bare window median: ${(stats(p.pssAfter).median / stats(barePss).median).toFixed(2)}`]
        : []),
      row('screen changes per visit', p.changes, ''),
    )
  }
  if (parts.has('profile')) {
    const timer = join(options.build, 'bench/startup/velmora_screen_timer')
    hogs = Array.from({ length: Number(options.hogs) }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }))
    const programs = [{ name: 'this build', executable: options.velmora && resolve(options.velmora) }]
    if (options.baseline) programs.push({ name: 'baseline', executable: resolve(options.baseline) })
    const runs = programs.map(() => [])
    for (let b = 0; b < Number(options.blocks); b++)
      for (let i = 0; i < programs.length; i++) {
        const k = (i + b) % programs.length // each block starts with the other program
        runs[k].push(
          await profilePupilPages({
            timer,
            fixture,
            rounds: Number(options.rounds),
            switches: Number(options.switches),
            env: { ...env, VELMORA_SITE_URL: site.url },
            css: options['page-css'],
            executable: programs[k].executable,
          }),
        )
        process.stderr.write(`  block ${b + 1}: ${programs[k].name} done\n`)
      }
    const outs = runs.map(mergeProfiles)
    for (const hog of hogs) hog.kill()
    hogs = []
    programs.forEach((p, i) =>
      report.push(
        '',
        `Profile of the pupil pages, ${p.name}${p.executable ? ` (${p.executable})` : ''} (${options.blocks} × ${options.rounds} rounds, ${options.hogs} busy loops beside)`,
        profileReport(outs[i]),
      ),
    )
    if (outs.length === 2) {
      const m = (o, kind) => stats(o[kind].map((p) => p['release → last screen change (the visit)']).filter(Number.isFinite)).median
      for (const kind of ['open', 'switch'])
        report.push(
          `${kind === 'open' ? 'pupil page from the classroom' : 'pupil switch'}, this build / baseline (medians): ${(m(outs[0], kind) / m(outs[1], kind)).toFixed(2)}`,
        )
    }
  }
  console.log(report.join('\n'))
} finally {
  for (const hog of hogs) hog.kill()
  fixture?.folders.remove()
  await site.close()
  xvfb.kill()
}
