// Photos made by code for the print scenarios and benchmarks: a scene of
// soft colour fields, a few rounded shapes, fine texture and a little grain,
// different for each seed, so that it compresses as a camera photo does and
// not as a flat test card. They are written as PPM files and brought in
// through the program's own picture import, which stores the JPEG a teacher's
// photo becomes.
import { writeFileSync } from 'node:fs'

// A small deterministic generator: the same seed gives the same photo.
function random(seed) {
  let state = (seed * 2654435761) >>> 0 || 1
  return () => {
    state ^= state << 13
    state ^= state >>> 17
    state ^= state << 5
    return (state >>> 0) / 4294967296
  }
}

// The RGB samples of a `width` × `height` photo, row after row.
export function photoPixels(width, height, seed) {
  const next = random(seed + 1)
  const sky = [120 + 100 * next(), 150 + 80 * next(), 200 + 50 * next()]
  const ground = [60 + 80 * next(), 90 + 90 * next(), 40 + 60 * next()]
  const horizon = height * (0.35 + 0.3 * next())
  const shapes = Array.from({ length: 7 }, () => ({
    x: width * next(),
    y: height * next(),
    r: Math.min(width, height) * (0.08 + 0.25 * next()),
    colour: [255 * next(), 255 * next(), 255 * next()],
  }))
  const waves = [0.05 + 0.2 * next(), 0.05 + 0.2 * next(), 6.28 * next()]
  const pixels = Buffer.alloc(width * height * 3)
  for (let y = 0; y < height; y++) {
    const base = y < horizon ? sky : ground
    const shade = y < horizon ? 0.75 + (0.25 * y) / horizon : 1 - (0.3 * (y - horizon)) / (height - horizon)
    for (let x = 0; x < width; x++) {
      let rgb = base.map((c) => c * shade)
      for (const s of shapes) {
        const d = Math.hypot(x - s.x, y - s.y) / s.r
        if (d < 1) {
          // Lit from the upper left, with a soft edge.
          const light = 0.7 + 0.3 * Math.cos(d * 1.5) - 0.15 * ((x - s.x + y - s.y) / s.r)
          const edge = Math.min(1, (1 - d) * 6)
          rgb = rgb.map((c, i) => c * (1 - edge) + s.colour[i] * light * edge)
        }
      }
      // Grass, leaves and cloth: a fine texture, and the sensor's grain.
      const texture = 10 * Math.sin(x * waves[0] + Math.sin(y * waves[1]) * 3 + waves[2]) * Math.sin(y * waves[1] * 1.7)
      const grain = (next() - 0.5) * 10
      const o = (y * width + x) * 3
      for (let i = 0; i < 3; i++) pixels[o + i] = Math.max(0, Math.min(255, Math.round(rgb[i] + texture + grain)))
    }
  }
  return pixels
}

// Writes the photo as a binary PPM file at `path`.
export function writePhoto(path, width, height, seed) {
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`, 'ascii')
  writeFileSync(path, Buffer.concat([header, photoPixels(width, height, seed)]))
}
