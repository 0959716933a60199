#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace quillane::cpu {

// Values that are costly to make and used again and again (a dot pattern per target size, a
// shading table per settings), kept while they fit a memory budget. The most recently used stay;
// the newest always does, whatever its size. Safe to share between threads: a value handed out
// lives on with its user after it leaves the cache.
template <class Key, class Value>
class RecentCache {
public:
    // `bytesOf` tells how much memory a value holds.
    RecentCache(std::size_t budget, std::function<std::size_t(const Value&)> bytesOf)
        : budget_(budget), bytesOf_(std::move(bytesOf)) {}

    // The value for `key`, made by `make` when the cache has none.
    std::shared_ptr<const Value> get(const Key& key, const std::function<Value()>& make) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == key) {
                entries_.splice(entries_.begin(), entries_, it);
                return it->second;
            }
        }
        auto value = std::make_shared<const Value>(make());
        entries_.emplace_front(key, value);
        trim();
        return value;
    }

private:
    void trim() {
        std::size_t used = 0;
        auto it = entries_.begin();
        for (; it != entries_.end(); ++it) {
            used += bytesOf_(*it->second);
            if (used > budget_ && it != entries_.begin()) break;
        }
        entries_.erase(it, entries_.end());
    }

    const std::size_t budget_;
    const std::function<std::size_t(const Value&)> bytesOf_;
    std::mutex mutex_;
    std::list<std::pair<Key, std::shared_ptr<const Value>>> entries_;
};

}  // namespace quillane::cpu
