#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// Order of series in a study and of images in a series.
//
// The lists were historically kept by appending and then running an exchange sort over the whole
// list: for each i, for each later j, swap when key(j) < key(i). That sort is not stable, and the
// order it leaves among equal keys is what stored selections and users see, so we reproduce it
// exactly, but without the quadratic pass per insertion.
//
// On a list that is already sorted, appending x and running the exchange sort gives: x after
// every element whose key is not greater; then every following run of equal keys with its first
// member moved to the end of the run.

// The exchange sort itself, for lists that are not sorted (a key was changed after insertion).
template <class T, class KeyFn>
void ExchangeSort(std::vector<T>& list, KeyFn key)
{
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
            if (key(list[j]) < key(list[i]))
                std::swap(list[i], list[j]);
}

// Appends item and leaves the list in the order the exchange sort would give.
template <class T, class KeyFn>
void InsertInExchangeOrder(std::vector<T>& list, T item, KeyFn key)
{
    const bool sorted = std::is_sorted(list.begin(), list.end(),
                                       [&](const T& a, const T& b) { return key(a) < key(b); });
    if (!sorted)
    {
        list.push_back(std::move(item));
        ExchangeSort(list, key);
        return;
    }
    const auto itemKey = key(item);
    const auto at = std::upper_bound(list.begin(), list.end(), itemKey,
                                     [&](const auto& k, const T& element) { return k < key(element); });
    size_t i = size_t(at - list.begin());
    if (i == list.size())
    {
        list.push_back(std::move(item));
        return;
    }
    list.insert(list.begin() + std::ptrdiff_t(i), std::move(item));
    ++i;
    while (i < list.size())
    {
        const auto runKey = key(list[i]);
        const auto runEnd = std::upper_bound(list.begin() + std::ptrdiff_t(i), list.end(), runKey,
                                             [&](const auto& k, const T& element) { return k < key(element); });
        std::rotate(list.begin() + std::ptrdiff_t(i), list.begin() + std::ptrdiff_t(i) + 1, runEnd);
        i = size_t(runEnd - list.begin());
    }
}
