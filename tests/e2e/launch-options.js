// Launch options for scenarios that share one X display one after another.
// - An accessibility bus address inside the program's own HOME: without one,
//   WebKit takes the address that an earlier scenario's accessibility bus
//   left on the display; once that scenario's HOME is deleted, the web
//   process sandbox cannot bind it and the program aborts at start
//   ("Failed to fully launch dbus-proxy").
// - No shader cache: a web process that outlives its program for a moment
//   would still be writing it while the scenario deletes its HOME.
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { makeFolders } from './lib/app.js'

export function isolatedLaunch(folders = makeFolders()) {
  const dir = join(folders.home, '.cache', 'at-spi')
  mkdirSync(dir, { recursive: true })
  return {
    folders,
    env: { AT_SPI_BUS_ADDRESS: `unix:path=${join(dir, 'bus')}`, MESA_SHADER_CACHE_DISABLE: 'true' },
  }
}
