// The print window's page: the booklet of the pupil on display in the main
// window, which it asks for once it runs.
import { createApp } from 'vue'
import PrintApp from './PrintApp.vue'

import '@quasar/extras/roboto-font/roboto-font.css'
// The same real italic faces as the main window's editor, so that the
// booklet's italics are the ones the teacher saw while writing.
import '@fontsource/roboto/latin-400-italic.css'
import '@fontsource/roboto/latin-700-italic.css'
import '@fortawesome/fontawesome-free/css/all.css'
import './print.css'

// The booklet's faces start loading with the page, while it waits for the
// main window's data, rather than once the booklet is laid out and seen to
// use them: the booklet is shown with its fonts in.
for (const face of ['400 1em Roboto', '500 1em Roboto', '300 1em Roboto', 'italic 400 1em Roboto', '900 1em "Font Awesome 6 Free"'])
  document.fonts.load(face).catch(() => {})

performance.mark('print-script')
createApp(PrintApp).mount('#print')
