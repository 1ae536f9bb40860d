module ZIF
  class Api
    # Who may use the development routes: requests addressed to this machine by name
    # (Host), sent by none but the server's own pages (Origin), carrying this run's
    # token (the query parameter "token" or the header X-QuartzVale-Token). The pages
    # the server serves carry the token; the log prints the address with it.
    class Guard
      TOKEN_HEADER = "X-QuartzVale-Token"
      LOOPBACK_HOSTS = ["127.0.0.1", "localhost", "[::1]"].freeze

      def initialize(token, port, extra_hosts = [])
        @token = token.to_s
        @port = port.to_s
        @hosts = LOOPBACK_HOSTS + extra_hosts
      end

      attr_reader :token

      # nil when the request may go on; otherwise why it may not.
      def refusal(req, needs_token)
        return "This server answers only requests addressed to this machine.\n" unless host_allowed?(req.header("Host"))

        origin = req.header("Origin")
        return "Requests from other sites are refused.\n" if origin && !origin_allowed?(origin)
        return "This page needs the token: open the address that the game printed in its log.\n" if needs_token && !token_given?(req)

        nil
      end

      private

      def host_allowed?(host)
        return false unless host

        name, port = split_host(host.strip.downcase)
        @hosts.include?(name) && (port.nil? || port == @port)
      end

      def origin_allowed?(origin)
        return false unless origin.start_with?("http://")

        host_allowed?(origin[7..-1]) && origin.count("/") == 2
      end

      # "name:port", "[v6]:port" or a bare name.
      def split_host(host)
        if host.start_with?("[")
          close = host.index("]")
          return [host, nil] unless close

          rest = host[(close + 1)..-1]
          return [host[0..close], rest.start_with?(":") ? rest[1..-1] : nil]
        end
        name, port = host.split(":", 2)
        [name, port]
      end

      def token_given?(req)
        same_text?(req.header(TOKEN_HEADER), @token) || same_text?(Api.query_params(req)["token"], @token)
      end

      # Compares every byte whatever differs first, so the time taken tells nothing.
      def same_text?(given, expected)
        return false unless given.is_a?(String) && given.bytesize == expected.bytesize && !expected.empty?

        difference = 0
        given.bytesize.times { |i| difference |= given.getbyte(i) ^ expected.getbyte(i) }
        difference.zero?
      end
    end
  end
end
