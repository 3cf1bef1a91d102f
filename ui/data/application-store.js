// The "application" store: what the page knows of the program itself and of
// its product web site. The running version, the version published on the
// site and its change log, the site's address and the download page: the
// new-version dialog and the about box take them from here.
import { defineStore } from 'pinia'
import { getVersion as getRunningVersion, productSiteUrl } from '../shell/app.js'
import { getChangelog, getVersion as getPublishedVersion } from '../shell/commands.js'
import { openUrl } from '../shell/opener.js'
import { platform } from '../shell/os.js'
import { downloadFileName } from './update-check.js'

export const useApplicationStore = defineStore('application', {
  actions: {
    // The running program's version ("1.2.5").
    runningVersion() {
      return getRunningVersion()
    },

    // The text the product site publishes as its version, as fetched.
    publishedVersion() {
      return getPublishedVersion()
    },

    // The site's change log, as fetched.
    changelog() {
      return getChangelog()
    },

    // The product site's address, without a trailing "/".
    siteUrl() {
      return productSiteUrl()
    },

    // Opens the download page of `version` for this platform in the browser.
    async openDownloadPage(version) {
      await openUrl(`${productSiteUrl()}/downloads/${downloadFileName(platform(), version)}`)
    },
  },
})
