// The links of the booklet's Bilan. WebKit opens a connection to a link's
// host as soon as the pointer is pressed on it, before the click and whatever
// the page does with the event, so a link that holds its address in `href`
// makes the program itself reach that host. In the booklet a link keeps its
// address in `data-link` instead: it looks and reads as a link (role, focus),
// WebKit sees no link, and the teacher's click hands the address to the
// default browser.
import { safeAssessmentHtml } from '../ui/data/assessment-html.js'

// The stored assessment as the booklet shows it: through the allow-list of
// the editor's formatting, with each link's address out of its `href`.
export function bookletAssessmentHtml(stored) {
  const html = safeAssessmentHtml(stored)
  if (!html.includes('<a')) return html
  // A template's content is an inert document: nothing in it loads.
  const template = document.createElement('template')
  template.innerHTML = html
  for (const link of template.content.querySelectorAll('a[href]')) {
    link.dataset.link = link.getAttribute('href')
    link.removeAttribute('href')
    link.setAttribute('role', 'link')
    link.setAttribute('tabindex', '0')
  }
  return template.innerHTML
}

// The address of the booklet link that a click or an Enter key of the
// teacher's own activated, or null. An event made by a script is no one's
// choice and opens nothing.
export function activatedLink(event) {
  if (!event.isTrusted) return null
  return event.target.closest?.('a[data-link]')?.dataset.link ?? null
}
