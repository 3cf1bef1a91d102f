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

createApp(PrintApp).mount('#print')
