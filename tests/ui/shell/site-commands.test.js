import { describe, expect, it } from 'vitest'
import { getChangelog, getVersion } from '../../../ui/shell/commands.js'
import { productSiteUrl } from '../../../ui/shell/app.js'

// get_version and get_changelog through the harness, which fetches them with
// the program's own code from the tests' site on 127.0.0.1.
const { site } = globalThis.__VELMORA_HARNESS__

describe('the site commands', () => {
  it('hand over the documents as published, line ends included', async () => {
    site.publish({ '/version': '1.2.6\r\n', '/changelog': '' })
    expect(await getVersion()).toBe('1.2.6\r\n')
    expect(await getChangelog()).toBe('')
    expect(site.requests).toEqual(['/version', '/changelog'])
  })

  it('answer a body that breaks off with the malformed-data text', async () => {
    site.publish({ '/version': { body: '1.2.6\n'.repeat(20), cutAt: 8 } })
    expect(await getVersion()).toBe('<Malformed data>')
  })

  it('reject a failed fetch with its network error text', async () => {
    site.publish({})
    await expect(getVersion()).rejects.toBe('Erreur réseau : 404 Not Found')
    await expect(getChangelog()).rejects.toBe('Erreur réseau : 404 Not Found')
  })

  it('answer two calls at the same time, each with its own request', async () => {
    site.publish({ '/version': '2.0.0' })
    expect(await Promise.all([getVersion(), getVersion()])).toEqual(['2.0.0', '2.0.0'])
    expect(site.requests).toEqual(['/version', '/version'])
  })

  it('give the page the same site address', () => {
    expect(productSiteUrl()).toBe(site.url)
  })
})
