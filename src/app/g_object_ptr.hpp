#pragma once
// Ownership of one GObject reference, released with g_object_unref.

#include <glib-object.h>

#include <memory>

namespace korvella {

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace korvella
