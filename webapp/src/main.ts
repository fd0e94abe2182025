import { createApp } from 'vue'
import { createPinia } from 'pinia'
import 'ant-design-vue/dist/reset.css'
import './styles.css'
import App from './App.vue'
import { router } from './router'
import { i18n } from './i18n'
import { rootSizePlugin } from './plugins/rootSize'
import { soptPlugin } from './plugins/sopt'

createApp(App).use(createPinia()).use(router).use(i18n).use(rootSizePlugin).use(soptPlugin).mount('#app')
