// The stand-ins a print to a PDF file draws for the page's photos
// (src/shell/print_stand_in.hpp), put in place before the print and taken
// away after it (src/shell/page_print.cpp). The native side calls this file
// as a function with one JSON value, { on }, and reads the JSON text it
// answers: the number of distinct files that have a stand-in in place.
// Each stand-in is the picture's own address asked with the query
// "print-stand-in"; the asset protocol answers it for the files that may have
// one. It is loaded and decoded first, then put beside its photo, shown in
// print only (and the photo on screen only) through a style sheet of its
// own: the screen keeps the photos.
;(async function (request) {
  'use strict'
  const photoMark = 'data-velmora-print-photo'
  const standInMark = 'data-velmora-print-stand-in'
  for (const img of document.querySelectorAll(`img[${standInMark}]`)) img.remove()
  for (const img of document.querySelectorAll(`img[${photoMark}]`)) img.removeAttribute(photoMark)
  document.adoptedStyleSheets = document.adoptedStyleSheets.filter((sheet) => sheet.velmoraPrintStandIns !== true)
  if (!request.on) return JSON.stringify(0)

  const photos = [...document.images].filter(
    (img) => img.complete && img.naturalWidth > 0 && img.currentSrc.startsWith('asset://localhost/'),
  )
  const standInUrl = (img) => `${img.currentSrc.split(/[?#]/)[0]}?print-stand-in`
  // Each file's stand-in, loaded and decoded once; null for a file that has
  // none.
  const standIns = new Map()
  for (const img of photos) {
    const url = standInUrl(img)
    if (standIns.has(url)) continue
    const probe = new Image()
    probe.src = url
    standIns.set(
      url,
      probe.decode().then(
        () => probe,
        () => null,
      ),
    )
  }
  for (const [url, probe] of standIns) standIns.set(url, await probe)
  // Beside each photo, a copy of it (its classes and attributes, so laid out
  // the same) showing the stand-in, seen in print only.
  const used = new Set()
  for (const img of photos) {
    const url = standInUrl(img)
    const probe = standIns.get(url)
    if (!probe || probe.naturalWidth !== img.naturalWidth || probe.naturalHeight !== img.naturalHeight) continue
    const standIn = img.cloneNode(false)
    standIn.removeAttribute('id')
    standIn.removeAttribute('srcset')
    standIn.setAttribute(standInMark, '')
    standIn.src = url
    img.setAttribute(photoMark, '')
    img.after(standIn)
    used.add(url)
  }
  if (used.size === 0) return JSON.stringify(0)
  await Promise.all([...document.querySelectorAll(`img[${standInMark}]`)].map((img) => img.decode().catch(() => {})))
  const sheet = new CSSStyleSheet()
  sheet.replaceSync(
    `@media print { img[${photoMark}] { display: none !important; } }\n` +
      `@media not print { img[${standInMark}] { display: none !important; } }`,
  )
  sheet.velmoraPrintStandIns = true
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet]
  return JSON.stringify(used.size)
})
