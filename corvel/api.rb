module ZIF
  # The development server's routes. After the game's tick, every request in
  # args.inputs.http_requests is matched against a fixed, ordered route list and
  # answered in the same frame; one that matches nothing gets 404. A request the game
  # already answered is routed too: the route's action runs, its second answer does
  # nothing. Every route but the documentation's static files needs the run's token,
  # and all of them a request addressed to this machine from no foreign page (Guard).
  class Api
    include Pages

    TEXT = "text/plain; charset=utf-8"
    HEX_DIGITS = "0123456789abcdefABCDEF"
    FILE_EXTENSIONS = [".html", ".css", ".gif", ".txt", ".ico", ".rb"].freeze
    STATIC_FILES = {
      "/corvel/boot/" => { source: "tmp/src_backup/boot.txt", type: "text/plain", cached: false },
      "/src_backup_index.txt" => { source: "tmp/src_backup/src_backup_index.txt", type: "text/plain", cached: false },
      "/src_backup_changes.txt" => { source: "tmp/src_backup/src_backup_changes.txt", type: "text/plain", cached: false },
      "/src_backup.css" => { source: "tmp/src_backup/src_backup.css", type: "text/css", cached: true }
    }.freeze
    # The engine's own documentation and icon, open to any page of this machine.
    PUBLIC_PATHS = ["/docs.html", "/docs.css", "/favicon.ico"].freeze
    ROUTES = [
      [{ method: :get, uri: "/" }, :get_index],
      [{ method: :get, uri: "/corvel/" }, :get_index],
      [{ method: :get, uri: "/corvel/log/" }, :get_api_log],
      [{ method: :post, uri: "/corvel/log/" }, :post_api_log],
      [{ method: :get, uri: "/corvel/eval/" }, :get_api_eval],
      [{ method: :post, uri: "/corvel/eval/" }, :post_api_eval],
      [{ method: :get, uri: "/corvel/control_panel/" }, :get_api_control_panel],
      [{ method: :post, uri: "/corvel/reset/" }, :post_api_reset],
      [{ method: :post, uri: "/corvel/record/" }, :post_api_record],
      [{ method: :post, uri: "/corvel/record_stop/" }, :post_api_record_stop],
      [{ method: :post, uri: "/corvel/replay/" }, :post_api_replay],
      [{ method: :post, uri: "/corvel/show_console/" }, :post_api_show_console],
      [{ method: :get, uri: "/corvel/code/" }, :get_api_code],
      [{ method: :get, uri: "/corvel/autocomplete/" }, :get_api_autocomplete],
      [{ method: :post, uri: "/corvel/autocomplete/" }, :post_api_autocomplete],
      [{ method: :get, uri: "/corvel/code/edit/", has_query_string: true }, :get_api_code_edit],
      [{ method: :post, uri: "/corvel/code/update/", has_query_string: true }, :post_api_code_update],
      [{ method: :get, end_with_rb: true }, :get_src_backup],
      [{ method: :get, uri: "/corvel/changes/" }, :get_api_changes],
      [{ method: :get, uri: "/src_backup_index.html" }, :get_src_backup_index],
      [{ method: :get, uri: "/src_backup_changes.html" }, :get_src_backup_changes],
      [{ method: :get, uri: "/docs.html" }, :get_docs],
      [{ method: :get, uri: "/docs.css" }, :get_docs_css],
      [{ method: :get, uri: "/favicon.ico" }, :get_favicon]
    ].freeze

    # A request the route cannot serve as asked (a missing parameter, a file it may
    # not touch): answered with its status and message.
    class RequestError < StandardError
      attr_reader :status

      def initialize(status, message)
        super(message)
        @status = status
      end
    end

    # The query string's parameters; values percent-decoded.
    def self.query_params(req)
      query = req.uri.to_s.split("?", 2)[1]
      return {} unless query

      query.split("&").each_with_object({}) do |piece, params|
        name, value = piece.split("=", 2)
        params[percent_decode(name)] = percent_decode(value.to_s) if name && !name.empty?
      end
    end

    def self.percent_decode(text)
      bytes = []
      i = 0
      while i < text.bytesize
        byte = text.getbyte(i)
        hex = byte == 37 ? text.byteslice(i + 1, 2).to_s : ""
        if hex.bytesize == 2 && hex.each_char.all? { |char| HEX_DIGITS.include?(char) }
          bytes << hex.to_i(16)
          i += 3
        else
          bytes << (byte == 43 ? 32 : byte)
          i += 1
        end
      end
      bytes.pack("C*")
    end

    def initialize
      @static_file_cache = {}
    end

    def tick(args)
      args.inputs.http_requests.each do |req|
        process!(context: { args: args, req: req, match_candidate: match_candidate(req) }, routes: routes)
      end
    end

    def routes
      ROUTES.map { |criteria, handler| { match_criteria: criteria, handler: handler } } + static_file_routes
    end

    def static_file_routes
      STATIC_FILES.keys.map { |path| { match_criteria: { method: :get, uri: path }, handler: :get_static_file } }
    end

    def process!(context:, routes:)
      matched = routes.find { |route| process_single!(route: route, context: context) }
      get_not_found(context[:args], context[:req]) unless matched
    end

    def process_single!(route:, context:)
      candidate = context[:match_candidate]
      return false unless route[:match_criteria].all? { |key, value| candidate[key] == value }

      args = context[:args]
      req = context[:req]
      refusal = guard.refusal(req, !public_path?(candidate[:uri]))
      if refusal
        respond_text(req, 403, refusal)
      else
        run_handler(route[:handler], args, req)
      end
      true
    end

    def file_extensions
      FILE_EXTENSIONS
    end

    def json?(req)
      type = req.header("Content-Type")
      !type.nil? && type.split(";", 2)[0].strip.downcase == "application/json"
    end

    def get_uri_and_query_string(req)
      req.uri.to_s.split("?", 2)
    end

    def get_query_params(req)
      Api.query_params(req)
    end

    # Handlers: (args, req), each answering the request.

    def get_index(args, req)
      respond_html(req, index_view(token))
    end

    def get_api_log(args, req)
      respond_file(req, "logs/#{$zif.get_game_id}.log", TEXT)
    end

    # The lines are the sender's, and marked as such in the log.
    def post_api_log(args, req)
      Log.outside(req.body.to_s, origin: dev_server_origin(req))
      respond_text(req, 200, "ok")
    end

    def get_api_eval(args, req)
      respond_html(req, eval_view(token, guard_port))
    end

    def post_api_eval(args, req)
      require_json!(req)
      respond_text(req, 200, RemoteEval.evaluate(json_body(req)["code"]))
    end

    def get_api_control_panel(args, req)
      respond_html(req, control_panel_view(token))
    end

    def post_api_reset(args, req)
      control_panel_action(req) { $zif.reset }
    end

    def post_api_record(args, req)
      control_panel_action(req) { $recording.start(100) }
    end

    def post_api_record_stop(args, req)
      control_panel_action(req) { $recording.stop("replay.txt") }
    end

    def post_api_replay(args, req)
      control_panel_action(req) { $replay.start("replay.txt") }
    end

    def post_api_show_console(args, req)
      control_panel_action(req) { $zif.console.show }
    end

    def get_api_code(args, req)
      respond_html(req, code_view(loaded_files, token))
    end

    def get_api_code_edit(args, req)
      file = loaded_file!(req)
      respond_html(req, code_edit_view(file, $zif.read_file(file).to_s, loaded_files, token))
    end

    # Only files the game has loaded. Text that does not parse is saved all the same, so
    # an edit in progress is never lost, and answered with the syntax error; hot reload
    # then pauses the game until a fix loads. The engine reloads the file it sees
    # change, keeping the game's state.
    def post_api_code_update(args, req)
      file = loaded_file!(req)
      require_json!(req)
      code = json_body(req)["code"]
      raise RequestError.new(400, "The body needs the file's text as \"code\".") unless code.is_a?(String)
      raise RequestError.new(500, "#{file} could not be written.") unless $zif.write_file(file, code)

      syntax = file.end_with?(".rb") ? $zif.ffi_mrb.parse(code) : "Syntax OK"
      if syntax == "Syntax OK"
        respond_html(req, code_edit_view(file, code, loaded_files, token))
      else
        respond_text(req, 200, "#{file} was saved, but it does not parse; the game pauses until it does:\n#{syntax}\n")
      end
    end

    def get_api_autocomplete(args, req)
      respond_html(req, autocomplete_view(token))
    end

    def post_api_autocomplete(args, req)
      body = json_body(req)
      suggestions = $zif.suggest_autocompletion(index: body["index"].to_i, text: body["text"].to_s)
      respond_text(req, 200, suggestions.join("\n"))
    end

    # A latest copy, as /src_backup_<name>.rb (the change list's links) or under /corvel/.
    def get_src_backup(args, req)
      path = req.uri.to_s.split("?", 2)[0]
      name = path.start_with?("/corvel/") ? path["/corvel/".length..-1] : path[1..-1]
      respond_file(req, "tmp/src_backup/#{name}", TEXT)
    end

    def get_api_changes(args, req)
      respond_file(req, "tmp/src_backup/src_backup_changes.txt", TEXT)
    end

    def get_src_backup_index(args, req)
      respond_html(req, $zif.backup_index_page(token: token))
    end

    def get_src_backup_changes(args, req)
      respond_html(req, $zif.backup_changes_page(token: token))
    end

    # The same entries that `quartzvale --docs` writes and the console's `docs` answers.
    def get_docs(args, req)
      respond_html(req, docs_view)
    end

    def get_docs_css(args, req)
      req.respond(200, DOCS_CSS, headers("text/css"))
    end

    def get_favicon(args, req)
      req.respond(200, favicon, headers("image/x-icon"))
    end

    def get_static_file(args, req)
      path = match_candidate(req)[:uri]
      entry = STATIC_FILES[path]
      text = entry[:cached] ? (@static_file_cache[path] ||= $zif.read_file(entry[:source])) : $zif.read_file(entry[:source])
      raise RequestError.new(404, "not found: #{path}") unless text

      req.respond(200, text, headers(entry[:type]))
    end

    # What was asked is logged for the developer, line by line as the sender wrote it
    # (escaped and marked): no token is needed to get here.
    def get_not_found(args, req)
      lines = ["METHOD: #{req.method}", "URI: #{req.uri}", "HEADERS:"] + req.headers.map { |name, value| "  #{name}: #{value}" }
      Log.outside(lines.join("\n"), origin: dev_server_origin(req), subsystem: "HTTPServer")
      req.respond(404, "not found: #{req.uri}", headers(TEXT))
    end

    def match_candidate(req)
      path, query_string = get_uri_and_query_string(req)
      path = path.to_s
      extension = FILE_EXTENSIONS.find { |ext| path.include?(ext) }
      trailing_slash = path.end_with?("/")
      {
        method: req.method.to_s.downcase.to_sym,
        uri: extension.nil? && !trailing_slash ? "#{path}/" : path,
        query_string: query_string,
        has_query_string: !query_string.nil?,
        end_with_rb: path.end_with?(".rb"),
        has_file_extension: extension,
        has_trailing_slash: trailing_slash
      }
    end

    private

    def run_handler(handler, args, req)
      send(handler, args, req)
    rescue RequestError => e
      respond_text(req, e.status, "#{e.message}\n")
    rescue Exception => e
      respond_text(req, 500, error_outline(e))
    end

    def guard
      @guard ||= Guard.new($zif.ffi_misc.httpserver_token, guard_port, extra_hosts)
    end

    # The port the server listens on, whichever the game or devserver.port asked for.
    def guard_port
      $zif.ffi_misc.httpserver_port
    end

    # The machine's own address too, when the server listens on every interface.
    def extra_hosts
      return [] unless $zif.ffi_misc.cvar_get("devserver.all_interfaces")

      address = $zif.ffi_misc.get_local_ip_address
      address ? [address.include?(":") ? "[#{address}]" : address] : []
    end

    def token
      guard.token
    end

    def dev_server_origin(req)
      "dev server #{req.address}"
    end

    def public_path?(uri)
      PUBLIC_PATHS.include?(uri)
    end

    # Texts are never sniffed into markup.
    def headers(type)
      { "Content-Type" => type, "X-Content-Type-Options" => "nosniff" }
    end

    def respond_html(req, html)
      req.respond(200, html, headers("text/html; charset=utf-8"))
    end

    def respond_text(req, status, text)
      req.respond(status, text, headers(TEXT))
    end

    def respond_file(req, path, type)
      text = $zif.read_file(path)
      raise RequestError.new(404, "not found: #{path}") unless text

      req.respond(200, text, headers(type))
    end

    def require_json!(req)
      raise RequestError.new(415, "Send JSON (Content-Type: application/json).") unless json?(req)
    end

    def json_body(req)
      body = $zif.parse_json(req.body.to_s)
      raise RequestError.new(400, "The body is not a JSON object.") unless body.is_a?(Hash)

      body
    end

    def control_panel_action(req)
      require_json!(req)
      yield
      respond_html(req, control_panel_view(token))
    end

    def loaded_files
      $zif.reload_list_history.keys
    end

    def loaded_file!(req)
      file = get_query_params(req)["file"]
      raise RequestError.new(400, "Name the file: ?file=app/main.rb") if file.nil? || file.empty?
      raise RequestError.new(404, "#{file} is not a file the game has loaded.") unless loaded_files.include?(file)

      file
    end

    def error_outline(exception)
      frames = (exception.backtrace || []).map { |frame| "*** #{frame}" }
      outline = frames.empty? ? "" : "** Backtrace:\n#{frames.join("\n")}"
      "#{exception.message}\n#{outline}".strip
    end
  end
end
