#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <condition_variable>
#include <deque>
#include <mutex>

namespace velin::render
{

// Hands items from one thread to another; pop() waits for the next one.
template <typename Item>
class ChunkQueue
{
public:
    void push (Item item)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            items.push_back (std::move (item));
        }
        ready.notify_one();
    }

    Item pop()
    {
        std::unique_lock<std::mutex> guard (lock);
        ready.wait (guard, [this] { return ! items.empty(); });
        auto item = std::move (items.front());
        items.pop_front();
        return item;
    }

private:
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Item> items;
};

} // namespace velin::render
