#!/usr/bin/env node
// Draws the nine example pictures of the gallery as SVG and renders each to a
// 1024 × 1024 JPEG in public/skills/, with a 300 × 300 copy in
// public/skills/thumbs/ for the gallery's cards. The JPEGs are committed, so the
// program's build needs none of this; run it again after changing a drawing:
//
//   node tools/example-pictures/draw.mjs [--svg-only OUTDIR]
//
// Needs rsvg-convert (Debian package librsvg2-bin), cjpeg (libjpeg-turbo-progs)
// and the DejaVu fonts (fonts-dejavu-core).
import { execFileSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { inflateSync } from 'node:zlib'
import { pictures } from './drawings.mjs'

const root = resolve(dirname(new URL(import.meta.url).pathname), '../..')
const outDir = join(root, 'public', 'skills')
const thumbDir = join(outDir, 'thumbs')

// rsvg-convert writes PNG only and cjpeg 2.1 does not read it: the PNG (8-bit
// RGB or RGBA, not interlaced, as cairo writes it) is turned into a PPM here.
function pngToPpm(png) {
  let pos = 8
  let width = 0
  let height = 0
  let channels = 0
  const data = []
  while (pos < png.length) {
    const length = png.readUInt32BE(pos)
    const type = png.toString('latin1', pos + 4, pos + 8)
    const body = png.subarray(pos + 8, pos + 8 + length)
    if (type === 'IHDR') {
      width = body.readUInt32BE(0)
      height = body.readUInt32BE(4)
      const [depth, colour, , , interlace] = body.subarray(8, 13)
      if (depth !== 8 || interlace !== 0 || (colour !== 2 && colour !== 6)) {
        throw new Error(`PNG form not handled: depth ${depth}, colour ${colour}, interlace ${interlace}`)
      }
      channels = colour === 6 ? 4 : 3
    } else if (type === 'IDAT') data.push(body)
    pos += 12 + length
  }
  const raw = inflateSync(Buffer.concat(data))
  const stride = width * channels
  const rows = Buffer.alloc(stride * height)
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1))
    const out = rows.subarray(y * stride, (y + 1) * stride)
    const prev = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride)
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? out[x - channels] : 0
      const b = prev[x]
      const c = x >= channels ? prev[x - channels] : 0
      let predictor = 0
      if (filter === 1) predictor = a
      else if (filter === 2) predictor = b
      else if (filter === 3) predictor = (a + b) >> 1
      else if (filter === 4) {
        const p = a + b - c
        const pa = Math.abs(p - a)
        const pb = Math.abs(p - b)
        const pc = Math.abs(p - c)
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c
      }
      out[x] = (line[x] + predictor) & 0xff
    }
  }
  const rgb = Buffer.alloc(width * height * 3)
  for (let i = 0, j = 0; i < rows.length; i += channels, j += 3) rows.copy(rgb, j, i, i + 3)
  return Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), rgb])
}

function render(svgFile, size, quality, jpegFile) {
  const png = execFileSync('rsvg-convert', ['-w', String(size), '-h', String(size), '-b', 'white', svgFile], {
    maxBuffer: 64 << 20,
  })
  const jpeg = execFileSync('cjpeg', ['-quality', String(quality), '-optimize'], {
    input: pngToPpm(png),
    maxBuffer: 64 << 20,
  })
  writeFileSync(jpegFile, jpeg)
}

const svgOnly = process.argv.indexOf('--svg-only')
if (svgOnly !== -1) {
  const dir = resolve(process.argv[svgOnly + 1] ?? '.')
  mkdirSync(dir, { recursive: true })
  for (const [file, svg] of Object.entries(pictures)) writeFileSync(join(dir, file.replace(/\.jpg$/, '.svg')), svg)
} else {
  const work = mkdtempSync(join(tmpdir(), 'velmora-pictures-'))
  try {
    mkdirSync(thumbDir, { recursive: true })
    for (const [file, svg] of Object.entries(pictures)) {
      const svgFile = join(work, file.replace(/\.jpg$/, '.svg'))
      writeFileSync(svgFile, svg)
      render(svgFile, 1024, 88, join(outDir, file))
      render(svgFile, 300, 85, join(thumbDir, file))
      console.log(`${file}: ${readFileSync(join(outDir, file)).length} bytes`)
    }
  } finally {
    rmSync(work, { recursive: true, force: true })
  }
}
