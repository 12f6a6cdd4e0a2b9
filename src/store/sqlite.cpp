/*
 * Wraps the SQLite C API so that handles, statements and transactions are released by destructors
 * and failures travel as Result values. A Connection owns the database handle and a cache of
 * prepared statements keyed by their SQL text; a Statement borrows one of these, collects bind
 * errors until it is stepped, and hands it back reset. A Transaction runs its BEGIN, COMMIT and
 * ROLLBACK through the same cache and rolls back unless commit was called. Statements and
 * transactions must therefore end before their connection does.
 */
#include "store/sqlite.hpp"

#include <limits>

namespace quorvex_lib::store::detail {

// The handle's message describes its latest call, so it is used only while its code still matches.
// A bind error reported after a later successful bind gets the generic text for its code instead.
Error sqlite_error(sqlite3* db, int code) {
  if (db != nullptr && sqlite3_errcode(db) == code) return Error(sqlite3_errmsg(db));
  return Error(sqlite3_errstr(code));
}

Result<Connection> Connection::open(const std::filesystem::path& path) {
  const std::string name = path.string();
  // SQLite reads the name as a C string and would stop at the NUL, opening a different file.
  if (name.find('\0') != std::string::npos) return fail("path contains a NUL character");
  sqlite3* db = nullptr;
  // The store's own mutex serialises every use of the connection, so SQLite's
  // per-connection mutex would only cost time. The path comes from
  // claim_database_file and holds no link, so SQLite refuses one put there
  // after that check.
  constexpr int kFlags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  const int code = sqlite3_open_v2(name.c_str(), &db, kFlags, nullptr);
  // SQLite usually hands out a handle even when opening fails, so the message is read from it
  // first and the handle is then closed.
  if (code != SQLITE_OK) {
    Error error = sqlite_error(db, code);
    sqlite3_close_v2(db);
    return fail(std::move(error));
  }
  // Results stay primary codes, which the equality tests here rely on: an extended busy code such
  // as 517 would not equal SQLITE_BUSY, which is 5.
  sqlite3_extended_result_codes(db, 0);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
  // The source gives up both handle and cache, or its destructor would finalize and close what
  // this object now owns.
  other.db_ = nullptr;
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this == &other) return *this;
  close();
  db_ = other.db_;
  cache_ = std::move(other.cache_);
  other.db_ = nullptr;
  other.cache_.clear();
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Statements are finalized first, because sqlite3_close_v2 keeps the database open while any
  // remain. Closing twice does nothing more.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<void> Connection::execute(const char* sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (code == SQLITE_OK) return {};
  Error error(message != nullptr ? message : sqlite3_errstr(code));
  sqlite3_free(message);
  return fail(std::move(error));
}

// The first use of a text compiles it; later uses get the same handle, still owned by the cache.
Result<Statement> Connection::prepare(const char* sql) {
  auto found = cache_.find(std::string_view(sql));
  if (found != cache_.end()) {
    // One handle per text: a second live use would reset the first's rows.
    if (sqlite3_stmt_busy(found->second) != 0) return fail(std::string("statement already in use: ") + sql);
    return Statement(db_, found->second);
  }
  sqlite3_stmt* stmt = nullptr;
  const int code = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(sqlite_error(db_, code));
  }
  cache_.emplace(sql, stmt);
  return Statement(db_, stmt);
}

// Counts the rows of the latest completed INSERT, UPDATE or DELETE, so it must be read before
// another one runs.
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// True means the log was checkpointed and truncated to zero bytes; false means another user of the
// database was in the way, which is not treated as an error.
Result<bool> Connection::empty_wal(bool wait) {
  // Not waiting is a busy time-out of zero for this one call.
  std::optional<std::int64_t> busy_timeout;
  if (!wait) {
    {
      auto current = TRY(prepare("PRAGMA busy_timeout"));
      if (TRY(current.step())) busy_timeout = current.integer(0);
    }
    sqlite3_busy_timeout(db_, 0);
  }
  const int code = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (busy_timeout) sqlite3_busy_timeout(db_, static_cast<int>(*busy_timeout));
  if (code == SQLITE_BUSY) return false;
  if (code != SQLITE_OK) return fail(sqlite_error(db_, code));
  return true;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  // The handle goes back to the cache rather than being finalized. Reset ends its use and releases
  // its locks but keeps bound values, so these are cleared separately.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::checked_bind(int code) {
  // The first failure is kept, which lets binds be chained without a check after each one.
  if (code != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = code;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may end before the
  // statement runs.
  checked_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  checked_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  checked_bind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind_null(int index) {
  checked_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  // An absent value becomes NULL, while a present but empty string stays an empty text.
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  // A failed bind stops the statement before it runs, so no row is written with a parameter
  // missing.
  if (bind_error_ != SQLITE_OK) return fail(sqlite_error(db_, bind_error_));
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return fail(sqlite_error(db_, code));
}

Result<void> Statement::run() {
  while (TRY(step())) {
  }
  return {};
}

std::optional<std::string> Statement::text(int column) const {
  const auto view = text_view(column);
  if (!view) return std::nullopt;
  return std::string(*view);
}

std::optional<std::string_view> Statement::text_view(int column) const {
  // The type is tested before reading, since SQLite would otherwise convert an integer 42 to the
  // text "42". The view lasts only until the next step or reset; text() makes a copy that outlives
  // both.
  if (column_type(column) != SQLITE_TEXT) return std::nullopt;
  return checked_text(column);
}

std::string_view Statement::checked_text(int column) const {
  // The text is fetched before its length, as the fetch may convert the value and change its byte
  // count.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (bytes == nullptr) return std::string_view();
  return std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::checked_integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::int64_t> Statement::integer(int column) const {
  if (column_type(column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(stmt_, column);
}

std::optional<double> Statement::real(int column) const {
  const int type = column_type(column);
  // Whole numbers count as real too, so a stored 5 reads as 5.0; text and NULL read as absent.
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return std::nullopt;
  return sqlite3_column_double(stmt_, column);
}

const char* Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "?";
}

// These statements are prepared once per connection: a transaction per
// upsert makes their parsing show up in the scan's cost.
Result<Transaction> Transaction::begin(Connection& connection) {
  // IMMEDIATE takes the write lock at once, so what is read inside cannot be changed by another
  // connection before it is written back.
  auto begin = TRY(connection.prepare("BEGIN IMMEDIATE"));
  TRY(begin.run());
  return Transaction(connection);
}

Result<Transaction> Transaction::begin_read(Connection& connection) {
  // A plain BEGIN takes no lock yet; the snapshot starts with the first read.
  auto begin = TRY(connection.prepare("BEGIN"));
  TRY(begin.run());
  return Transaction(connection);
}

Transaction::~Transaction() {
  if (connection_ == nullptr) return;
  // Nothing useful can be done with a failed rollback: SQLite ends the
  // transaction itself on the errors that make ROLLBACK fail.
  (void)rollback(*connection_);
}

Result<void> Transaction::rollback(Connection& connection) {
  // Autocommit being on means no transaction is open, for example because SQLite already rolled it
  // back, and ROLLBACK would then fail.
  if (sqlite3_get_autocommit(connection.handle()) != 0) return {};
  auto statement = TRY(connection.prepare("ROLLBACK"));
  return statement.run();
}

Result<void> Transaction::commit() {
  Connection* connection = connection_;
  // Cleared first so the destructor leaves the transaction alone; commit may therefore be called
  // only once.
  connection_ = nullptr;
  Result<void> committed;
  if (auto statement = connection->prepare("COMMIT")) {
    committed = statement->run();
  } else {
    committed = fail(std::move(statement.error()));
  }
  // A COMMIT that fails, for example as busy, can leave the transaction open, so it is rolled back
  // here and the commit's own error is returned.
  if (!committed) (void)rollback(*connection);
  return committed;
}

}  // namespace quorvex_lib::store::detail
