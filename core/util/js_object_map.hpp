#pragma once
// The object type behind Json: members in insertion order, as JavaScript keeps them, with a hash
// index over the names once an object grows past a few members. nlohmann's ordered_map finds a
// member by walking the list, which makes reading an object of n members take n² steps (a tool
// file of 100,000 properties took half a minute); here a lookup stays constant time. Small
// objects, nearly all of them, keep the plain walk and no index at all.
//
// The list is a private base so that no caller can change it past the index.

#include <compare>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace korvella {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class JsObjectMap : private std::vector<std::pair<const Key, T>, Allocator> {
 public:
  using Container = std::vector<std::pair<const Key, T>, Allocator>;
  using key_type = Key;
  using mapped_type = T;
  using value_type = typename Container::value_type;
  using allocator_type = typename Container::allocator_type;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = typename Container::reference;
  using const_reference = typename Container::const_reference;
  using pointer = typename Container::pointer;
  using const_pointer = typename Container::const_pointer;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using reverse_iterator = typename Container::reverse_iterator;
  using const_reverse_iterator = typename Container::const_reverse_iterator;
  using key_compare = std::equal_to<>;

  using Container::back;
  using Container::begin;
  using Container::capacity;
  using Container::cbegin;
  using Container::cend;
  using Container::crbegin;
  using Container::crend;
  using Container::empty;
  using Container::end;
  using Container::front;
  using Container::get_allocator;
  using Container::max_size;
  using Container::rbegin;
  using Container::rend;
  using Container::reserve;
  using Container::size;

  JsObjectMap() = default;
  explicit JsObjectMap(const Allocator& allocator) : Container(allocator) {}
  template <class It>
  JsObjectMap(It first, It last, const Allocator& allocator = Allocator()) : Container(allocator) {
    insert(first, last);
  }
  JsObjectMap(std::initializer_list<value_type> init, const Allocator& allocator = Allocator())
      : Container(allocator) {
    insert(init.begin(), init.end());
  }

  // Adds the member unless its name is taken; the first member of a name keeps its place.
  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    size_type at = indexOf(key);
    if (at != npos) return {begin() + static_cast<difference_type>(at), false};
    Container::emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                            std::forward_as_tuple(std::forward<Args>(args)...));
    noteAppended();
    return {std::prev(end()), true};
  }

  template <class K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key)).first->second;
  }
  template <class K>
  const T& operator[](K&& key) const {
    return at(std::forward<K>(key));
  }

  template <class K>
  T& at(const K& key) {
    size_type found = indexOf(key);
    if (found == npos) throw std::out_of_range("key not found");
    return Container::operator[](found).second;
  }
  template <class K>
  const T& at(const K& key) const {
    size_type found = indexOf(key);
    if (found == npos) throw std::out_of_range("key not found");
    return Container::operator[](found).second;
  }

  template <class K>
  iterator find(const K& key) {
    size_type found = indexOf(key);
    return found == npos ? end() : begin() + static_cast<difference_type>(found);
  }
  template <class K>
  const_iterator find(const K& key) const {
    size_type found = indexOf(key);
    return found == npos ? end() : begin() + static_cast<difference_type>(found);
  }
  template <class K>
  size_type count(const K& key) const {
    return indexOf(key) == npos ? 0 : 1;
  }

  std::pair<iterator, bool> insert(value_type&& value) {
    return emplace(value.first, std::move(value.second));
  }
  std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) emplace(first->first, first->second);
  }

  template <class K, typename = std::enable_if_t<!std::is_convertible_v<K, const_iterator>>>
  size_type erase(const K& key) {
    size_type found = indexOf(key);
    if (found == npos) return 0;
    erase(begin() + static_cast<difference_type>(found));
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const auto removed = std::distance(first, last);
    const auto offset = std::distance(begin(), first);
    // The names are const, so members move down by being rebuilt in place.
    for (auto it = first; std::next(it, removed) != end(); ++it) {
      it->~value_type();
      new (&*it) value_type{std::move(*std::next(it, removed))};
    }
    Container::resize(size() - static_cast<size_type>(removed));
    reindex();
    return begin() + offset;
  }

  void clear() noexcept {
    Container::clear();
    slots_.clear();
  }

  friend bool operator==(const JsObjectMap& a, const JsObjectMap& b) {
    return static_cast<const Container&>(a) == static_cast<const Container&>(b);
  }
  friend auto operator<=>(const JsObjectMap& a, const JsObjectMap& b) {
    return static_cast<const Container&>(a) <=> static_cast<const Container&>(b);
  }
  friend bool operator<(const JsObjectMap& a, const JsObjectMap& b) {
    return static_cast<const Container&>(a) < static_cast<const Container&>(b);
  }

 private:
  static constexpr size_type npos = static_cast<size_type>(-1);
  static constexpr size_type kIndexFrom = 16;  // below this a walk is as fast as hashing

  static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

  size_type indexOf(std::string_view key) const {
    if (slots_.empty()) {
      for (size_type i = 0; i < size(); ++i) {
        if (std::string_view(Container::operator[](i).first) == key) return i;
      }
      return npos;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hashOf(key) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      size_type at = slots_[slot] - 1;
      if (std::string_view(Container::operator[](at).first) == key) return at;
    }
    return npos;
  }

  void place(size_type at) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hashOf(Container::operator[](at).first) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(at + 1);
  }

  void reindex() {
    if (size() < kIndexFrom) {
      slots_.clear();
      return;
    }
    std::size_t slotCount = 64;
    while (slotCount < size() * 2) slotCount *= 2;
    slots_.assign(slotCount, 0);
    for (size_type at = 0; at < size(); ++at) place(at);
  }

  void noteAppended() {
    if (slots_.empty() ? size() >= kIndexFrom : size() * 2 > slots_.size()) {
      reindex();
    } else if (!slots_.empty()) {
      place(size() - 1);
    }
  }

  // Open addressing over positions in the list (position + 1; 0 is a free slot), at most half
  // full; empty while the object is small.
  std::vector<std::uint32_t> slots_;
};

}  // namespace korvella
