// A product web site of the scenario's own on 127.0.0.1, for the program's
// VELMORA_SITE_URL: plain-text documents by path, 404 for anything else, and
// the requests it received with the time each arrived.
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
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve())
        server.closeAllConnections()
      }),
  }
  const server = createServer((request, response) => {
    site.requests.push({ path: request.url, at: Date.now() })
    const body = site.documents.get(request.url)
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

// The address of a site that is down: a port on 127.0.0.1 where nothing listens.
export async function downSiteUrl() {
  const site = await startSite()
  await site.close()
  return site.url
}
