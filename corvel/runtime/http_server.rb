module ZIF
  class Runtime
    # The HTTP server as the game and the development routes see it: received requests
    # wait in args.inputs.http_requests for the game's tick; what the game leaves
    # unanswered goes to the development routes, or in a production build gets 404 at
    # once.
    module HttpServer
      NOT_FOUND_HEADERS = { "Content-Type" => "text/plain; charset=utf-8", "X-Content-Type-Options" => "nosniff" }.freeze

      def new_http_request(address, method, uri, headers, body, reqcptr)
        @http_requests << HTTPRequest.new(self, address, method, uri, headers, body, reqcptr)
      end

      def http_respond(req, reqcptr, httpcode, body, headers_hash)
        @http_requests.delete(req)
        return nil unless reqcptr

        headers = headers_hash.map { |name, value| "#{name}: #{value}" }
        @ffi_misc.http_respond(reqcptr, httpcode.to_i, body.nil? ? nil : body.to_s, headers)
      end

      # Starts the server once the game is ready. A production build starts it only when
      # the game asks with enable_in_prod: true, and even then serves only the game's own
      # answers, never the development routes. The port the game names is kept as asked;
      # the development server's own (devserver.port) moves on to the next free one when
      # another game or program holds it.
      def start_server!(opts = {})
        return nil unless @load_status == :ready && !@server_started
        return nil if production? && !opts[:enable_in_prod]

        port = opts[:port] || @ffi_misc.cvar_get("devserver.port")
        @server_started = true
        started = @ffi_misc.httpserver_init(port.to_i, opts[:port].nil?)
        log_info("* INFO: Development server: #{dev_server_url}", "HTTPServer") if started && dev_routes?
        started
      end

      def dev_routes?
        !production?
      end

      # The address a person opens: it carries this run's token and the port the server
      # actually listens on.
      def dev_server_url
        token = @ffi_misc.httpserver_token
        token && "http://127.0.0.1:#{@ffi_misc.httpserver_port}/?token=#{token}"
      end

      private

      # After the game's tick: the server starts on the first global tick, and what the
      # game did not answer is answered now.
      def tick_http_server
        start_server! if Kernel.global_tick_count >= 1
        return unless @server_started

        dev_routes? ? @api.tick(@args) : answer_unclaimed_requests
      end

      def answer_unclaimed_requests
        @args.inputs.http_requests.each do |req|
          req.respond(404, "not found: #{req.uri}\n", NOT_FOUND_HEADERS) unless req.answered?
        end
      end
    end

    # One request received by the server. It can be answered once; later answers do
    # nothing.
    class HTTPRequest
      FORM_BOUNDARY = "-" * 26
      ID_RANDOM = Random.new

      attr_reader :id, :address, :method, :uri, :headers, :body, :raw_body

      def initialize(runtime, address, method, uri, headers, body, handle)
        @runtime = runtime
        @handle = handle
        # Its own random numbers: naming a request must not move the game's seeded ones.
        @id = ([Time.now.to_i] + Array.new(3) { ID_RANDOM.rand(100_000) + 100_000 }).join("-")
        @address = address
        @method = method
        @uri = uri
        @headers = headers
        @raw_body = body
        @body = body && body.lines.reject { |line| line.start_with?(FORM_BOUNDARY) || line.start_with?("Content-Disposition") }.join
      end

      def respond(httpcode, body = nil, headers = nil)
        handle = @handle
        @handle = nil
        @runtime.http_respond(self, handle, httpcode, body, headers || {})
      end

      def reject
        respond(400, "This request was rejected, sorry.\n", { "Content-Type" => "text/plain; charset=utf-8" })
      end

      def answered?
        @handle.nil?
      end

      # The header of that name, whatever letter case the client used.
      def header(name)
        @headers.each { |key, value| return value if key.casecmp?(name) }
        nil
      end

      def serialize
        { id: @id, uri: @uri, address: @address, method: @method, headers: @headers, raw_body: @raw_body, body: @body }
      end

      def inspect
        serialize.to_s
      end

      def to_s
        fields = serialize.map do |name, value|
          value = value.map { |key, text| "*** #{key}\n#{text}" }.join("\n") if name == :headers
          "** #{name}\n#{value}\n"
        end
        "* HTTPRequest\n#{fields.join}"
      end
    end
  end
end
