#include "writers/writer_context.h"

#include "platform/output_folder.h"
#include "store/pst_class.h"

bool IsStoreFile(const PstClass& reader, const std::string& path) {
    return reader.m_storeFile.IsOpen() && platform::SameFile(path, reader.m_storeFile.Path());
}
