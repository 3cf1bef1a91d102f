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

import '@quasar/extras/roboto-font/roboto-font.css'
import '@quasar/extras/material-icons/material-icons.css'
import '@fortawesome/fontawesome-free/css/all.css'
import 'quasar/dist/quasar.css'
import './css/app.css'

// Every failure nobody handles is shown in red, from before the first
// component is set up.
showUnhandledRejections((options) => Notify.create(options))

const router = createAppRouter()

const emitter = mitt()

const app = createApp(App)
app.use(router)
app.use(createPinia())
app.use(Quasar, { plugins: { Notify }, lang: quasarLang })
app.provide('emitter', emitter)
app.mount('#app')
