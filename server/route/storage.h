// The label store: names the operator gives to devices, kept in labels.json.
#pragma once

#include "http/context.h"

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

namespace corvane::route {

class StorageST {
 public:
  explicit StorageST(std::string path) : path_(std::move(path)) {}

  // Writes the whole map to the file. The file is replaced in one step, so it
  // always holds either the previous or the new complete map. Returns the
  // error text on failure (already logged).
  std::optional<std::string> SaveDisk();
  // Sets one entry (adding or replacing).
  void Update(const std::string& key, const std::string& value);
  std::map<std::string, std::string> Labels() const;

  // Fills the map from a labels.json document; returns the decoding error.
  std::optional<std::string> Decode(std::string_view text);
  // The file form: {"labels":{...}} with keys in byte order, or {}.
  std::string Encode() const;

  const std::string& Path() const { return path_; }

 private:
  std::string encodeLocked() const;

  std::string path_;
  mutable std::shared_mutex mutex;
  std::map<std::string, std::string> labels_;
};

// Loads the store from `path`, or saves an empty one there when the file does
// not exist. Start-up goes on in every case.
std::shared_ptr<StorageST> NewStorageCore(const std::string& path);

http::Handler getLabelHandler(std::shared_ptr<StorageST> store);
http::Handler updateLabelHandler(std::shared_ptr<StorageST> store);

}  // namespace corvane::route
