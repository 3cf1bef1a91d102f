import { describe, expect, it } from 'vitest'
import { afterWrites, enqueueWrite, enqueueWrites } from '../../../ui/data/write-queue.js'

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

  it('runs a write of several records after the writes of each made before it, and before those made after', async () => {
    const order = []
    const write = (key, name, ms = 0) =>
      enqueueWrite(key, async () => {
        await delay(ms)
        order.push(name)
      })
    const before = [write('e', 'e before', 30), write('f', 'f before', 10)]
    const group = enqueueWrites(['e', 'f', 'g'], async () => {
      await delay(10)
      order.push('group')
    })
    const after = [write('f', 'f after'), write('g', 'g after'), write('h', 'h alone')]
    await Promise.all([...before, group, ...after])
    expect(order).toEqual(['h alone', 'f before', 'e before', 'group', 'f after', 'g after'])
    await expect(afterWrites('g')).resolves.toBeUndefined()
  })
})
