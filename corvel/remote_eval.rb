module ZIF
  # Evaluates code sent to the development server's eval route, inside the running
  # game, in a fresh object of its own. Every exception is caught: the answer is the
  # result's text, or the exception's message.
  module RemoteEval
    def self.evaluate(code)
      Object.new.instance_eval { Kernel.eval(code.to_s) }.to_s
    rescue Exception => e
      e.message.to_s
    end
  end
end
