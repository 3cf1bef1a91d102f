// A product web site of the scenario's own on 127.0.0.1, for the program's
// VELMORA_SITE_URL: plain-text documents by path, 404 for anything else, and
// the requests it received with the time each arrived and whether its
// connection is still open.
//
// A document is a text, or a function `(request, response)` that answers the
// request itself, or never does (a site that takes connections and hangs).
import { createServer } from 'node:http'

export async function startSite(documents = {}) {
  const site = {
    documents: new Map(Object.entries(documents)),
    requests: [],
    publish(next) {
      site.documents = new Map(Object.entries(next))
    },
    // When the first request for `path` arrived (ms since the epoch), or undefined.
    firstRequest: (path) => site.requests.find((r) => r.path === path)?.at,
    // The requests for `path` whose connection is still open.
    waiting: (path) => site.requests.filter((r) => r.path === path && r.open).length,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve())
        server.closeAllConnections()
      }),
  }
  const server = createServer((request, response) => {
    const record = { path: request.url, at: Date.now(), open: true }
    site.requests.push(record)
    response.on('close', () => (record.open = false))
    const body = site.documents.get(request.url)
    if (typeof body === 'function') return body(request, response)
    if (body === undefined) {
      response.writeHead(404, { 'Content-Type': 'text/plain' })
      response.end('Not Found')
      return
    }
    response.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8', Connection: 'close' })
    response.end(body)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  site.url = `http://127.0.0.1:${server.address().port}`
  return site
}

// A document of `size` bytes of "9", sent as fast as the client reads it
// (with its length, or chunked when `declareLength` is false); `sent()` tells
// how many bytes left before the client went.
export function hugeDocument(size, { declareLength = true } = {}) {
  let sent = 0
  const piece = Buffer.alloc(64 * 1024, '9')
  const answer = (request, response) => {
    response.writeHead(200, {
      'Content-Type': 'text/plain',
      ...(declareLength ? { 'Content-Length': String(size) } : {}),
    })
    const pump = () => {
      while (sent < size && !response.destroyed) {
        const part = piece.subarray(0, Math.min(piece.length, size - sent))
        sent += part.length
        if (!response.write(part)) return response.once('drain', pump)
      }
      if (!response.destroyed) response.end()
    }
    pump()
  }
  answer.sent = () => sent
  return answer
}

// The address of a site that is down: a port on 127.0.0.1 where nothing listens.
export async function downSiteUrl() {
  const site = await startSite()
  await site.close()
  return site.url
}
