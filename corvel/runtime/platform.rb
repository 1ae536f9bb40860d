module ZIF
  class Runtime
    # Which platform the game runs on, by name or by tag (:desktop, :linux, ...), and
    # the switches a game sets once, outside its tick, to change how the library behaves.
    module Platform
      PLATFORM_MAPPINGS = {
        "Mac OS X" => %i[desktop macos osx mac macosx],
        "Windows" => %i[desktop windows win],
        "Linux" => %i[desktop linux nix],
        "Emscripten" => %i[web wasm html emscripten],
        "iOS" => %i[mobile ios],
        "Android" => %i[mobile android],
        "Steam Deck" => %i[steamdeck steam_deck]
      }.freeze

      def platform_mappings
        PLATFORM_MAPPINGS
      end

      def platform?(value)
        return true if PLATFORM_MAPPINGS.key?(value.to_s)

        (PLATFORM_MAPPINGS[@platform] || []).include?(value.to_s.to_sym)
      end

      def is_vr
        @vrmode.to_i > 0
      end

      def production?
        @production
      end

      def version
        ZIF_VERSION
      end

      def tests
        @tests
      end

      def reload_history
        reload_list_history
      end

      def reload_history_pending
        reload_list_history.reject { |_path, record| record[:current][:event] == :reload_completed }
      end

      def register_cvar(name, desc, type, deflt)
        @ffi_misc.cvar_register(name, desc, type.to_s, deflt.to_s)
      end

      def seed
        @seed
      end

      def set_rng(value)
        if @recording.is_recording? || @recording.is_replaying?
          log_info("* WARNING:\nAttempting to set the RNG was ignored because you are either in record or replay mode.\n\n")
          return nil
        end

        @seed = value
        srand(value)
        log_debug("RNG seed has been set to #{value}.", "Engine")
      end

      def warn_array_primitives!
        $warn_array_primitives = true
      end

      # Without nil punning, a nil read from args.state is an ordinary nil.
      def disable_nil_punning!
        raise nil_punning_inside_tick_error("disable_nil_punning", "disable") if inside_tick?

        $nil_punning_disabled = true
        NilPun.disarm!
        reset
      end
      alias disable_nil_coersion! disable_nil_punning!

      def enable_nil_punning!
        raise nil_punning_inside_tick_error("~enable_nil_punning~", "enable") if inside_tick?

        $nil_punning_disabled = false
        reset
      end

      # Games can't start shell commands: the engine confines them to their own files.
      def exec(cmd)
        raise "* ERROR: ~$zif.exec~ is not available: games can't run shell commands (#{cmd})."
      end

      def system(cmd)
        exec(cmd)
      end

      private

      def nil_punning_inside_tick_error(name, verb)
        "* ERROR: Can't call #{name} inside tick.\n" \
          "The ~#{verb}_nil_punning!~ method is designed to be called\n" \
          "outside of tick. For example:\n\n#+begin_src\n  def tick args\n    ...\n  end\n\n" \
          "  $zif.#{verb}_nil_punning!\n#+end_src\n"
      end
    end
  end
end
