import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'
import NProgress from 'nprogress'
import 'nprogress/nprogress.css'
import IndexView from '@/views/IndexView.vue'

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'index', component: IndexView },
  { path: '/404', name: '404', component: () => import('@/views/NotFoundView.vue') },
  { path: '/error', name: 'error', component: () => import('@/views/ErrorView.vue') },
  { path: '/:pathMatch(.*)*', redirect: '/404' },
]

NProgress.configure({ showSpinner: false })

export const router = createRouter({
  history: createWebHistory('/'),
  routes,
})

router.beforeEach(() => {
  if (!NProgress.isStarted()) NProgress.start()
})

router.afterEach(() => {
  NProgress.done()
})
