// Drops a GObject reference when the scope ends: the compound-file writer and
// reader both hold libgsf objects this way.
#pragma once

#include <glib-object.h>

namespace platform {

struct ObjectRef {
    gpointer object;
    explicit ObjectRef(gpointer o) : object(o) {}
    ~ObjectRef() {
        if (object) g_object_unref(object);
    }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
};

}  // namespace platform
