#!/usr/bin/env node
// How long the real window takes to load, decode and draw the gallery's nine
// example pictures in 150 × 150 cards: from the reduced copies in thumbs/
// against the 1024 × 1024 pictures themselves. Every run asks for the files
// under a fresh query text, so the web view's memory cache never answers; the
// two contenders alternate, after one warm-up round.
//
//   node bench/gallery_pictures.mjs [--runs N]     (needs build/velmora; starts its own Xvfb)
import { setup, teardown } from '../tests/e2e/lib/display.js'
import { launchApp } from '../tests/e2e/lib/app.js'
import { builtinPictures } from '../ui/data/media-store.js'

const runsArg = process.argv.indexOf('--runs')
const runs = runsArg === -1 ? 12 : Number(process.argv[runsArg + 1])

const drawNine = `
  const [urls] = args
  const box = document.createElement('div')
  box.style.cssText = 'position:fixed;inset:0;z-index:10000;background:#fff;display:flex;flex-wrap:wrap;gap:16px'
  const start = performance.now()
  const images = urls.map((url) => {
    const image = document.createElement('img')
    image.style.cssText = 'width:150px;height:150px;object-fit:contain'
    image.src = url
    box.appendChild(image)
    return image
  })
  document.body.appendChild(box)
  await Promise.all(images.map((image) => image.decode()))
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
  const elapsed = performance.now() - start
  box.remove()
  return elapsed
`

function stats(times) {
  const sorted = [...times].sort((a, b) => a - b)
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted.at(-1) }
}

await setup()
const app = await launchApp()
try {
  await app.waitForElement('#app .q-layout')
  const folder = await app.invoke('plugin:path|resolve_directory', { directory: 'Resource', path: '../public/skills' })
  const files = Object.values(builtinPictures).map((p) => p.url)
  const url = (path, run) => 'asset://localhost/' + encodeURIComponent(path) + `?run=${run}`
  const contenders = {
    'reduced copies (300 x 300)': (run) => files.map((f) => url(`${folder}/thumbs/${f}`, run)),
    'full pictures (1024 x 1024)': (run) => files.map((f) => url(`${folder}/${f}`, run)),
  }
  const names = Object.keys(contenders)
  const times = Object.fromEntries(names.map((n) => [n, []]))
  for (let run = -1; run < runs; run++) {
    const order = run % 2 === 0 ? names : [...names].reverse()
    for (const name of order) {
      const elapsed = await app.run(drawNine, contenders[name](`${names.indexOf(name)}-${run}`))
      if (run >= 0) times[name].push(elapsed)
    }
  }
  console.log(`Nine example pictures loaded, decoded and drawn, ${runs} runs each (ms):`)
  for (const name of names) {
    const { min, median, max } = stats(times[name])
    console.log(`  ${name.padEnd(28)} min ${min.toFixed(1)}  median ${median.toFixed(1)}  max ${max.toFixed(1)}`)
  }
  const ratio = stats(times[names[1]]).median / stats(times[names[0]]).median
  console.log(`  full / reduced (medians): ${ratio.toFixed(2)}`)
} finally {
  await app.quit()
  app.folders.remove()
  await teardown()
}
