import { createApp } from 'vue'
import { createRouter, createWebHistory } from 'vue-router'
import { createPinia } from 'pinia'
import { Quasar, Notify } from 'quasar'
import quasarLang from 'quasar/lang/fr'
import mitt from 'mitt'

// The components come first so that their own style rules precede the fonts and
// the library's sheet in the bundled style sheet; the application's global rules
// come last of all and win over the library's rules of the same weight.
import App from './App.vue'
import HomeView from './pages/HomeView.vue'
import ClassroomView from './pages/ClassroomView.vue'
import StudentView from './pages/StudentView.vue'

import '@quasar/extras/roboto-font/roboto-font.css'
import '@quasar/extras/material-icons/material-icons.css'
import '@fortawesome/fontawesome-free/css/all.css'
import 'quasar/dist/quasar.css'
import './css/app.css'

const router = createRouter({
  history: createWebHistory(),
  routes: [
    { path: '/', name: 'home', component: HomeView },
    { path: '/:classroomId', name: 'classroom', component: ClassroomView, props: true },
    { path: '/:classroomId/:studentId', name: 'student', component: StudentView, props: true },
  ],
})

const emitter = mitt()

const app = createApp(App)
app.use(router)
app.use(createPinia())
app.use(Quasar, { plugins: { Notify }, lang: quasarLang })
app.provide('emitter', emitter)
app.mount('#app')
