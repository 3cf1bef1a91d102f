// The print window's page: the booklet of the pupil on display in the main
// window, which it asks for once it runs.
import { createApp } from 'vue'
import PrintApp from './PrintApp.vue'

import '@quasar/extras/roboto-font/roboto-font.css'
import '@fortawesome/fontawesome-free/css/all.css'
import './print.css'

createApp(PrintApp).mount('#print')
