// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest'
import { afterAllWrites, afterWrites, enqueueWrite } from '../../../ui/composables/use-write-queue.js'

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

describe('enqueueWrite', () => {
  it('runs the writes of one record in the order they were made, even when earlier ones are slower', async () => {
    const stored = []
    const writes = [30, 1, 15, 0].map((ms, i) =>
      enqueueWrite('record', async () => {
        await delay(ms)
        stored.push(i)
        return i
      }),
    )
    expect(await Promise.all(writes)).toEqual([0, 1, 2, 3])
    expect(stored).toEqual([0, 1, 2, 3])
  })

  it('lets writes of different records run side by side', async () => {
    const order = []
    const slow = enqueueWrite('a', async () => {
      await delay(30)
      order.push('a')
    })
    const fast = enqueueWrite('b', async () => order.push('b'))
    await Promise.all([slow, fast])
    expect(order).toEqual(['b', 'a'])
  })

  it('passes a failure to its caller and goes on with the next write', async () => {
    const failed = enqueueWrite('c', async () => {
      throw new Error('disk full')
    })
    const next = enqueueWrite('c', async () => 'stored')
    await expect(failed).rejects.toThrow('disk full')
    expect(await next).toBe('stored')
  })

  it('lets a read wait for the writes queued before it', async () => {
    let text = 'old'
    enqueueWrite('d', async () => {
      await delay(20)
      text = 'new'
    })
    await afterWrites('d')
    expect(text).toBe('new')
    await expect(afterWrites('never-written')).resolves.toBeUndefined()
  })

  it('answers the shell, before its window closes, once every write of every record has settled', async () => {
    const stored = []
    enqueueWrite('e', async () => {
      await delay(20)
      stored.push('e1')
      // A write queued while the shell waits is waited for too.
      enqueueWrite('g', async () => {
        await delay(10)
        stored.push('g')
      })
    })
    enqueueWrite('e', async () => stored.push('e2'))
    enqueueWrite('f', async () => {
      await delay(5)
      throw new Error('disk full')
    })
    const pending = []
    window.dispatchEvent(new CustomEvent('velmora:settle', { detail: { pending } }))
    expect(pending).toHaveLength(1)
    await Promise.allSettled(pending)
    expect(stored).toEqual(['e1', 'e2', 'g'])
    await expect(afterAllWrites()).resolves.toBeUndefined()
  })
})
