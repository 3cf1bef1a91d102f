// A teacher's photo brought into the data folder from the page: turned
// upright from its EXIF orientation and shrunk to the booklet's width.
import { afterAll, beforeAll, expect, test } from 'vitest'
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { launchApp } from './lib/app.js'

// Width and height from a JPEG's start-of-frame segment.
function jpegSize(bytes) {
  for (let i = 2; i < bytes.length;) {
    const marker = bytes[i + 1]
    const length = bytes.readUInt16BE(i + 2)
    if (marker >= 0xc0 && marker <= 0xc3) {
      return { width: bytes.readUInt16BE(i + 7), height: bytes.readUInt16BE(i + 5) }
    }
    i += 2 + length
  }
  return null
}

let app
beforeAll(async () => {
  app = await launchApp()
})
afterAll(async () => {
  await app?.quit()
  app?.folders.remove()
})

test('copy_picture from the page writes the photo upright and 827 pixels at most', async () => {
  // 1000 × 600 with orientation 6: the box is 827 × 496 from the decoded
  // size, and the turned 600 × 1000 picture fits into it as 298 × 496.
  const photos = join(app.folders.home, 'Photos')
  mkdirSync(photos, { recursive: true })
  const src = join(photos, 'sortie au parc.jpg')
  copyFileSync(join(import.meta.dirname, 'fixtures', 'photo-orientation-6.jpg'), src)
  const pictures = join(app.folders.root, 'data', 'pictures')
  mkdirSync(pictures, { recursive: true })
  const dest = join(pictures, '6f1c2d3e-4a5b-4c6d-8e7f-901234567890.jpg')

  expect(await app.invoke('copy_picture', { src, dest, resize: true })).toBe(true)
  expect(existsSync(dest)).toBe(true)
  expect(jpegSize(readFileSync(dest))).toEqual({ width: 298, height: 496 })
})
