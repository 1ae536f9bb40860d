module ZIF
  class Runtime
    # Outgoing HTTP requests. Each answers a progress Hash that the engine keeps up to
    # date and the game polls: `complete` true with `http_response_code` 200 is success,
    # and `response_data` holds the body. Setting `cancel` true ends the request as
    # failed (code -1), and so do no full answer within http.timeout_seconds, a URL or
    # header holding a line break (nothing is sent) and quitting before the end. nil
    # when the request could not start (the log says why).
    module HttpClient
      def http_get(url, extra_headers = nil)
        callbacks = HTTPCallbacks.new
        callbacks.ready(@ffi_misc.http_get(callbacks, url, extra_headers))
      end

      def http_head(url, extra_headers = nil)
        callbacks = HTTPCallbacks.new
        callbacks.ready(@ffi_misc.http_head(callbacks, url, extra_headers))
      end

      def http_post(url, form_fields = nil, extra_headers = nil)
        fields = form_fields && form_fields.flat_map { |key, value| [key.to_s, value.to_s] }
        callbacks = HTTPCallbacks.new
        callbacks.ready(@ffi_misc.http_post(callbacks, url, extra_headers, fields))
      end

      def http_post_body(url, body, extra_headers = nil)
        callbacks = HTTPCallbacks.new
        callbacks.ready(@ffi_misc.http_post_body(callbacks, url, extra_headers, body))
      end

      def http_put(url, fname, extra_headers = nil)
        callbacks = HTTPCallbacks.new
        callbacks.ready(@ffi_misc.http_put(callbacks, url, extra_headers, fname))
      end
    end

    # What the engine calls while one request runs; it fills the progress Hash.
    class HTTPCallbacks
      attr_accessor :state

      def ready(newstate)
        @state = newstate
        return nil if newstate.nil?

        @state[:cancel] = false
        @state[:response_headers] = {}
        @state[:response_data] = ""
        @state
      end

      def http_response_header(key, value)
        @state[:response_headers][key] = value
        !@state[:cancel]
      end

      def http_response_data(newdata)
        @state[:response_data] << newdata
        !@state[:cancel]
      end

      def http_done
        @state = nil
      end
    end
  end
end
