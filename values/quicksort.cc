// The shared in-place sorts: quickSort, whose sequence of comparisons is
// fixed for ordinary inputs (script comparators observe it) and which stays
// O(n log n) on every input, and sort_elements, an introsort for comparators
// without side effects.
#include <cstring>

#include "base/xalloc.h"
#include "values/array.h"

namespace {

using compare_fn = int (*)(void *, void *);

// Elements of a run-time size, moved only by exchanges.
struct elements {
    char *base;
    size_t size;

    void *at(int i) const { return base + static_cast<size_t>(i) * size; }
    void swap(int i, int j) const {
        if (i == j) return;
        char *a = base + static_cast<size_t>(i) * size;
        char *b = base + static_cast<size_t>(j) * size;
        char tmp[64];
        for (size_t done = 0; done < size; done += sizeof tmp) {
            size_t n = size - done < sizeof tmp ? size - done : sizeof tmp;
            memcpy(tmp, a + done, n);
            memcpy(a + done, b + done, n);
            memcpy(b + done, tmp, n);
        }
    }
};

struct index_range {
    int left, right;
    int depth; // partitions above this range
};

// The ranges still to be sorted, on the heap instead of the C stack; freed
// also when a comparator raises an error.
class range_stack {
  public:
    range_stack() = default;
    range_stack(const range_stack &) = delete;
    range_stack &operator=(const range_stack &) = delete;
    ~range_stack() {
        if (items_) xfree(items_);
    }
    bool empty() const { return count_ == 0; }
    void push(index_range r) {
        if (count_ == capacity_) {
            capacity_ = capacity_ ? capacity_ * 2 : 64;
            items_ = static_cast<index_range *>(xrealloc(items_, capacity_ * sizeof(index_range)));
        }
        items_[count_++] = r;
    }
    index_range pop() { return items_[--count_]; }

  private:
    index_range *items_ = nullptr;
    size_t count_ = 0, capacity_ = 0;
};

// ---- sort_elements: introsort ----

void insertion_sort(const elements &e, int lo, int hi, compare_fn compar) {
    for (int i = lo + 1; i <= hi; i++)
        for (int j = i; j > lo && compar(e.at(j), e.at(j - 1)) < 0; j--)
            e.swap(j, j - 1);
}

void sift_down(const elements &e, int lo, int root, int n, compare_fn compar) {
    for (;;) {
        int child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && compar(e.at(lo + child), e.at(lo + child + 1)) < 0) child++;
        if (compar(e.at(lo + root), e.at(lo + child)) >= 0) return;
        e.swap(lo + root, lo + child);
        root = child;
    }
}

void heap_sort(const elements &e, int lo, int hi, compare_fn compar) {
    int n = hi - lo + 1;
    for (int i = n / 2 - 1; i >= 0; i--)
        sift_down(e, lo, i, n, compar);
    for (int end = n - 1; end > 0; end--) {
        e.swap(lo, lo + end);
        sift_down(e, lo, 0, end, compar);
    }
}

// Puts the median of the first, middle and last elements at lo.
void median_to_front(const elements &e, int lo, int hi, compare_fn compar) {
    int mid = lo + (hi - lo) / 2;
    if (compar(e.at(mid), e.at(lo)) < 0) e.swap(mid, lo);
    if (compar(e.at(hi), e.at(mid)) < 0) {
        e.swap(hi, mid);
        if (compar(e.at(mid), e.at(lo)) < 0) e.swap(mid, lo);
    }
    e.swap(lo, mid);
}

void introsort(const elements &e, int lo, int hi, int depth, compare_fn compar) {
    while (hi - lo >= 16) {
        if (depth-- == 0) {
            heap_sort(e, lo, hi, compar);
            return;
        }
        median_to_front(e, lo, hi, compar);
        // Both scans stop at values equal to the pivot (kept at lo), so
        // runs of equal values split evenly.
        int i = lo, j = hi + 1;
        for (;;) {
            do
                i++;
            while (i <= hi && compar(e.at(i), e.at(lo)) < 0);
            do
                j--;
            while (compar(e.at(j), e.at(lo)) > 0);
            if (i >= j) break;
            e.swap(i, j);
        }
        e.swap(lo, j);
        // Recurse into the smaller side, loop on the larger.
        if (j - lo < hi - j) {
            introsort(e, lo, j - 1, depth, compar);
            lo = j + 1;
        } else {
            introsort(e, j + 1, hi, depth, compar);
            hi = j - 1;
        }
    }
    insertion_sort(e, lo, hi, compar);
}

} // namespace

void quickSort(void *base, int nmemb, int size, int (*compar)(void *, void *)) {
    if (nmemb < 2) return;
    elements e{static_cast<char *>(base), static_cast<size_t>(size)};
    // Ordinary inputs never partition this deep, so their comparisons follow
    // the plain quicksort exactly; a range that does (runs of equal values,
    // adversarial orders) is finished by heap sort, which keeps the whole
    // sort O(n log n).
    int max_depth = 8;
    for (int n = nmemb; n > 1; n >>= 1)
        max_depth += 4;
    range_stack pending;
    int left = 0, right = nmemb - 1, depth = 0;
    for (;;) {
        if (depth > max_depth) {
            heap_sort(e, left, right, compar);
        } else {
            // Lomuto partition around the middle element, exchanged to the left.
            e.swap(left, left + (right - left) / 2);
            int last = left;
            for (int i = left + 1; i <= right; i++)
                if (compar(e.at(i), e.at(left)) < 0) e.swap(++last, i);
            e.swap(left, last);
            // The left range is sorted before the right one, as a recursion
            // would; the right one waits on the heap.
            if (last + 1 < right) pending.push({last + 1, right, depth + 1});
            if (last - 1 > left) {
                right = last - 1;
                depth++;
                continue;
            }
        }
        if (pending.empty()) return;
        index_range r = pending.pop();
        left = r.left;
        right = r.right;
        depth = r.depth;
    }
}

void sort_elements(void *base, int nmemb, int size, int (*compar)(void *, void *)) {
    if (nmemb < 2) return;
    elements e{static_cast<char *>(base), static_cast<size_t>(size)};
    int depth = 0;
    for (int n = nmemb; n > 1; n >>= 1)
        depth += 2;
    introsort(e, 0, nmemb - 1, depth, compar);
}
