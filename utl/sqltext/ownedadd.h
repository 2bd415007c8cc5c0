// Appending to a pointer array that owns its elements: the one place the SQL text services take
// a freshly allocated element, refuse a failed allocation and free the element when the array
// cannot take it, so that no element is lost on the way in.
#pragma once

#include "vrnk/exceptions.h"
#include "vrnk/ptrarray.h"

namespace vrnk::sqltext {

// Appends `element`, which the array owns from then on. `element` is what an allocation that
// returns null on failure gave: null raises CXVerification "5501". When the array cannot grow,
// `release(element)` frees it and the array's error goes on.
template <typename T, typename Release>
void addOwned(CKZLPtrArray& array, T* element, Release release) {
  if (!element) throw CXVerification(EH_CODE_5501);
  try {
    array.Add(element);
  } catch (...) {
    release(element);
    throw;
  }
}

// As above, for an element made with new.
template <typename T>
void addOwned(CKZLPtrArray& array, T* element) {
  addOwned(array, element, [](T* owned) { delete owned; });
}

}  // namespace vrnk::sqltext
