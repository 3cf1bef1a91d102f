import { createApp } from 'vue'
import { createPinia } from 'pinia'
import { Quasar, Notify } from 'quasar'
import quasarLang from 'quasar/lang/fr'
import mitt from 'mitt'

// The components come first so that their own style rules precede the fonts and
// the library's sheet in the bundled style sheet; the application's global rules
// come last of all and win over the library's rules of the same weight.
import App from './App.vue'
import { createAppRouter } from './router.js'
import { showUnhandledRejections } from './data/app-error.js'
import { guardKeyboardFocus } from './keyboard-focus.js'
import { readStudentPagesAhead } from './data/student-page.js'

import '@quasar/extras/roboto-font/roboto-font.css'
// The component library ships Roboto upright only, and the page's root rule
// forbids the browser to slant a face itself (font-synthesis: none): without
// real italic faces the assessment's italics would show upright. Regular and
// bold italic, in the Latin range of the upright faces; other weights take
// the nearest of the two.
import '@fontsource/roboto/latin-400-italic.css'
import '@fontsource/roboto/latin-700-italic.css'
import '@quasar/extras/material-icons/material-icons.css'
import '@fortawesome/fontawesome-free/css/all.css'
import 'quasar/dist/quasar.css'
import './css/app.css'

// Every failure nobody handles is shown in red, from before the first
// component is set up.
showUnhandledRejections((options) => Notify.create(options))

guardKeyboardFocus()

const router = createAppRouter()
readStudentPagesAhead(router)

const emitter = mitt()

const app = createApp(App)
app.use(router)
app.use(createPinia())
app.use(Quasar, { plugins: { Notify }, lang: quasarLang })
app.provide('emitter', emitter)
app.mount('#app')
