// Tab<T>: the host's simple growable array, as the skin import calls use it.
#pragma once

#include <vector>

// Wraps std::vector behind int counts. Indexing and Addr check no bounds, so callers must stay
// below Count(), and growth can move the elements and leave earlier Addr pointers dangling.
template <class T>
class Tab {
public:
    int Count() const { return static_cast<int>(v_.size()); }
    void SetCount(int n) { v_.resize(n < 0 ? 0 : static_cast<std::size_t>(n)); }
    void ZeroCount() { v_.clear(); }
    // Reserves capacity only; Count() does not change, unlike with SetCount.
    void Resize(int n) { v_.reserve(n < 0 ? 0 : static_cast<std::size_t>(n)); }
    // Returns the index of the first element added: 3 appended to a table of 2 gives 2.
    int Append(int num, const T* el, int = 0) {
        for (int i = 0; i < num; ++i)
            v_.push_back(el[i]);
        return Count() - num;
    }
    int Append(const T& el) {
        v_.push_back(el);
        return Count() - 1;
    }
    // The range is cut at the end: Delete(3, 10) on 5 elements removes the last two.
    void Delete(int start, int num) {
        if (start < 0 || num <= 0 || start >= Count())
            return;
        auto last = start + num > Count() ? Count() : start + num;
        v_.erase(v_.begin() + start, v_.begin() + last);
    }
    T& operator[](int i) { return v_[static_cast<std::size_t>(i)]; }
    const T& operator[](int i) const { return v_[static_cast<std::size_t>(i)]; }
    T* Addr(int i) { return v_.data() + i; }
    const std::vector<T>& vec() const { return v_; }
    std::vector<T>& vec() { return v_; }

private:
    std::vector<T> v_;
};
