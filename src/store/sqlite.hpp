// A thin layer over the SQLite C API for the store: one connection with a
// cache of prepared statements, bound values only, errors as values, and a
// transaction guard that rolls back unless committed.
#pragma once

#include "core/error.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvex_lib::store::detail {

// The connection's current error, as SQLite words it.
Error sqlite_error(sqlite3* db, int code);

class Statement;

class Connection {
 public:
  static Result<Connection> open(const std::filesystem::path& path);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements without parameters (schema, pragmas).
  Result<void> execute(const char* sql);
  // A cached prepared statement, reset and unbound when the handle goes away.
  Result<Statement> prepare(const char* sql);
  std::int64_t changes() const;
  // A checkpoint in TRUNCATE mode: every frame of the write-ahead log goes
  // into the database and the log is cut to zero bytes. True when it got
  // that far; false when another connection's transaction kept it from
  // finishing, after waiting up to the busy time-out when `wait` is set and
  // at once otherwise. Never inside a transaction of this connection.
  Result<bool> empty_wal(bool wait);
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  void close();

  sqlite3* db_ = nullptr;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> cache_;
};

// A borrowed prepared statement. Parameters are 1-based, columns 0-based.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind_null(int index);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  Statement& bind(int index, const std::optional<double>& value);

  // Advances to the next row: true on a row, false when done.
  Result<bool> step();
  // Runs to completion, ignoring any rows.
  Result<void> run();

  int column_type(int column) const { return sqlite3_column_type(stmt_, column); }
  bool is_null(int column) const { return column_type(column) == SQLITE_NULL; }
  // Text of a TEXT column; absent for any other storage class.
  std::optional<std::string> text(int column) const;
  // The same without a copy; valid until the statement steps or resets.
  std::optional<std::string_view> text_view(int column) const;
  // A column whose storage class was checked already: text (without a
  // copy, as text_view) or an integer, without asking for the class again.
  std::string_view checked_text(int column) const;
  std::int64_t checked_integer(int column) const;
  // Integer of an INTEGER column; absent for any other storage class.
  std::optional<std::int64_t> integer(int column) const;
  // A number of an INTEGER or REAL column; absent otherwise.
  std::optional<double> real(int column) const;
  const char* column_name(int column) const;

 private:
  void checked_bind(int code);

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int bind_error_ = SQLITE_OK;
};

// BEGIN IMMEDIATE ... COMMIT. The write lock is taken at the start (waiting
// up to the busy time-out), so a read-decide-write inside cannot be raced by
// another connection. Destroyed without commit(): rolled back.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection);
  // BEGIN (deferred): no lock is taken, and every statement inside reads
  // one snapshot of the file, which the first of them fixes.
  static Result<Transaction> begin_read(Connection& connection);
  Transaction(Transaction&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Result<void> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  static Result<void> rollback(Connection& connection);

  Connection* connection_;
};

}  // namespace quorvex_lib::store::detail
